// The chat view model's side of the terminal app's chats: each send follows the chat's file and
// folder, and each finished exchange is written back for the terminal app to see.
#include "chat/ChatViewModel.h"

#include "agents/VoduzoWorkspace.h"
#include "code/TerminalChatError.h"
#include "code/TerminalChatStore.h"
#include "code/TranscriptMarkdown.h"
#include "code/VantryHome.h"
#include "core/Errors.h"

#include <QFileInfo>
#include <QUuid>

using namespace Qt::StringLiterals;

bool ChatViewModel::prepareTerminalChat()
{
    if (!m_terminalChat)
        return true;
    const std::optional<TerminalChat> chat = refreshTerminalChat();
    if (!chat) {
        setErrorMessage(TerminalChatError::missing(m_services.terminalChats.shownFolder()).errorDescription());
        return false;
    }
    return useTerminalFolder(*chat);
}

std::optional<TerminalChat> ChatViewModel::refreshTerminalChat()
{
    if (!m_terminalChat)
        return std::nullopt;
    std::optional<TerminalChat> chat = m_services.terminalChats.chat(m_terminalChat->id);
    if (chat && *chat != *m_terminalChat) {
        setTerminalChat(chat);
        // A run's own output stays on screen until it ends.
        if (!m_isLoading)
            setMessages(chat->displayMessages());
    }
    return chat;
}

bool ChatViewModel::useTerminalFolder(const TerminalChat &chat)
{
    const QString &path = chat.workspace;
    if (path.isEmpty() || m_services.workspace.isFolder(path) || m_services.workspace.use(path))
        return true;
    const QString shown = TranscriptMarkdown::abbreviatingHome(path);
    // Confined by Flatpak or Snap the folder may be there but out of reach; the user grants it
    // through the folder button of the Voduzo chip.
    if (VantryHome::isSandboxed()) {
        setErrorMessage(u"Choose "_s + shown + u", where this chat was started, to carry it on here."_s);
        return false;
    }
    const QString folder = m_services.workspace.folder();
    const QString current = folder.isEmpty() ? u"no folder"_s : TranscriptMarkdown::abbreviatingHome(folder);
    // Another program wrote the path: a folder that is there but too broad or private is never
    // adopted; the chat carries on where the window works now, as for a folder that is gone.
    const bool refused = path.startsWith(u'/') && QFileInfo(path).isDir();
    const QString note = shown
        + (refused ? u", where this chat was started, is too broad or private to be the Voduzo folder, so it carries on in "_s
                   : u", where this chat was started, is no longer there, so it carries on in "_s)
        + current + u"."_s;
    const bool shownAlready = std::any_of(m_messages.cbegin(), m_messages.cend(), [&note](const ChatMessage &message) {
        return message.isLocal && message.content == note;
    });
    if (!shownAlready) {
        ChatMessage line(MessageRole::Assistant, note);
        line.isLocal = true;
        appendMessage(line);
    }
    return true;
}

void ChatViewModel::rememberInTerminalChat(const std::optional<QUuid> &conversationID, const QString &prompt,
                                           const QString &answer, AIModel model, const QStringList &actions)
{
    if (!conversationID || !m_services.terminalChats.contains(*conversationID))
        return;
    if (answer.isEmpty() && actions.isEmpty())
        return;
    QString reply = answer;
    if (!actions.isEmpty()) {
        QStringList distinct(QSet<QString>(actions.cbegin(), actions.cend()).values());
        distinct.sort();
        reply += u"\n\n[In this turn: "_s + distinct.join(u", "_s) + u"]"_s;
    }
    TerminalChat::Turn asked{u"user"_s, prompt, std::nullopt, TerminalChat::currentDate(),
                             QUuid::createUuid().toString(QUuid::WithoutBraces)};
    TerminalChat::Turn answered{u"assistant"_s, reply, rawValue(model), TerminalChat::currentDate(),
                                QUuid::createUuid().toString(QUuid::WithoutBraces)};
    try {
        const QList<TerminalChat::Turn> turns =
            prompt.isEmpty() ? QList<TerminalChat::Turn>{answered} : QList<TerminalChat::Turn>{asked, answered};
        TerminalChat chat = m_services.terminalChats.append(turns, *conversationID);
        if (m_terminalChat && m_terminalChat->id == *conversationID)
            setTerminalChat(chat);
    } catch (const std::exception &error) {
        report(u"This couldn't be added to the terminal chat: "_s + describeError(error), conversationID);
    }
}
