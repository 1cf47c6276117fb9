// The view model's state derived from its own: the tool mode, the chat kind, the commands on
// offer and whether photos can be attached.
#include "chat/ChatViewModel.h"

#include "commands/CodeCommand.h"
#include "commands/CustomCommand.h"
#include "connectors/ConnectorRegistry.h"

using namespace Qt::StringLiterals;

// Tools need a mode that supportsVoduzo accepts. Code mode then has them without being asked,
// while another supported mode has them once m_voduzoChosen is set. Because the mode is tested
// first, a choice left on has no effect in a mode that does not support it.
bool ChatViewModel::toolsEnabled() const
{
    if (!supportsVoduzo(m_mode))
        return false;
    return m_mode == AppMode::Code || m_voduzoChosen;
}

ChatKind ChatViewModel::chatKind() const
{
    switch (m_mode) {
    case AppMode::Code:
        return ChatKind::Code;
    case AppMode::Photo:
        return ChatKind::Photo;
    case AppMode::Video:
        return ChatKind::Video;
    case AppMode::Chat:
        break;
    }
    // The other modes returned above, so this splits Chat mode by whether its tools are on.
    return toolsEnabled() ? ChatKind::Voduzo : ChatKind::Chat;
}

// Mix is run by an orchestrator, so work that needs one model, such as drafting a plan or
// simplifying an answer, asks here. Callers compare the result with m_selectedModel to see whether
// the chosen effort still applies.
AIModel ChatViewModel::directModel() const
{
    return m_selectedModel == AIModel::Mix ? AIModel(AIModel::ClaudeSonnet5) : m_selectedModel;
}

// Names are settled by precedence: reserved names first, then connected connectors, then the
// user's own commands. A custom command named like a connected connector's slug is left out, and
// is offered again once that connector is disconnected.
QList<SlashCommand> ChatViewModel::availableCommands() const
{
    QList<SlashCommand> commands = SlashCommand::builtIns();
    const QSet<QString> &reserved = codeCommands::reservedNames();
    QSet<QString> connectorSlugs;
    const auto &connectors = m_services.connectors.connectors();
    for (const auto &connector : connectors) {
        // Skipped connectors do not enter connectorSlugs, so a disconnected one does not hide a
        // custom command of the same name.
        if (!connector.connected || reserved.contains(connector.slug))
            continue;
        connectorSlugs.insert(connector.slug);
        commands.append(SlashCommand(SlashCommand::Connector{connector.slug, connector.name}));
    }
    const auto &own = m_services.customCommands.commands();
    for (const auto &command : own) {
        if (!reserved.contains(command.name) && !connectorSlugs.contains(command.name))
            commands.append(SlashCommand(command));
    }
    return commands;
}

QList<SlashCommand> ChatViewModel::slashSuggestions() const
{
    if (m_mode != AppMode::Code || m_activeCommand)
        return {};
    QList<SlashCommand> commands = availableCommands();
    // During a run the list shrinks to built-ins that may run alongside it. Connector and custom
    // commands have no builtIn value, so they drop out too.
    if (m_isLoading) {
        commands.removeIf([](const SlashCommand &command) {
            const auto builtIn = command.builtIn();
            return !builtIn || !codeCommands::runsAlongside(*builtIn);
        });
    }
    return SlashCommand::matches(m_inputText, commands);
}

// The first reason that applies is shown, and nullopt means there is none. Mix is tested before
// seesImages so that it gets its own wording.
std::optional<QString> ChatViewModel::attachUnavailableReason() const
{
    if (isMedia(m_mode))
        return u"Not in "_s + pickerTitle(m_mode);
    if (m_selectedModel == AIModel::Mix)
        return u"Vor can't take photos"_s;
    if (!m_selectedModel.seesImages())
        return m_selectedModel.displayName() + u" can't see photos"_s;
    if (m_pendingAttachments.size() >= photoLimit)
        return QString::number(photoLimit) + u" photos is the limit"_s;
    return std::nullopt;
}

bool ChatViewModel::canAttachPhotos() const
{
    return !isMedia(m_mode) && m_selectedModel.seesImages() && m_pendingAttachments.size() < photoLimit;
}
