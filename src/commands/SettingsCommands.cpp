// The settings commands: the status line, theme, accent, change mode and extra folders.
#include "chat/ChatViewModel.h"

#include "agents/VoduzoWorkspace.h"
#include "code/CodeSettings.h"
#include "code/VantryHome.h"
#include "commands/SettingsReplies.h"
#include "platform/FilePicker.h"
#include "platform/HomeFolder.h"
#include "platform/RealPath.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The reply, after storing the setting's new value when there is one.
template <typename T>
QString applied(const SettingsReplies::Change<T> &change, CodeSettings &settings, void (CodeSettings::*set)(T))
{
    // Tests whether a value is present, not whether it is true: /statusline off carries an
    // optional holding false, which has to be stored too. Without a value, as for a bare /theme or
    // a word that isn't known, the setting stays as it is and only the reply is shown.
    if (change.value)
        (settings.*set)(*change.value);
    return change.reply;
}

} // namespace

void ChatViewModel::statusLine(const QString &argument)
{
    CodeSettings &settings = m_services.codeSettings;
    // The new value is stored while this call's arguments are evaluated, so the setting has
    // already changed when answer runs. The current value goes in because a bare /statusline
    // toggles it.
    answer(SlashCommand(CodeCommand::Statusline), argument,
           applied(SettingsReplies::statusLine(argument, settings.showsStatusLine()), settings,
                   &CodeSettings::setShowsStatusLine));
}

void ChatViewModel::theme(const QString &argument)
{
    CodeSettings &settings = m_services.codeSettings;
    answer(SlashCommand(CodeCommand::Theme), argument,
           applied(SettingsReplies::theme(argument, settings.appearance()), settings, &CodeSettings::setAppearance));
}

void ChatViewModel::accent(const QString &argument)
{
    CodeSettings &settings = m_services.codeSettings;
    answer(SlashCommand(CodeCommand::Color), argument,
           applied(SettingsReplies::accent(argument, settings.accent()), settings, &CodeSettings::setAccent));
}

void ChatViewModel::sandbox(const QString &argument)
{
    CodeSettings &settings = m_services.codeSettings;
    answer(SlashCommand(CodeCommand::Sandbox), argument,
           applied(SettingsReplies::sandbox(argument, settings.sandbox()), settings, &CodeSettings::setSandbox));
}

// A typed path outside a sandbox goes straight to addChosenFolder; a bare command, or a typed path
// inside a sandbox, goes through the folder panel first and ends there too. The refusal rules in
// addChosenFolder therefore cover typed and picked folders alike.
void ChatViewModel::addFolder(const QString &argument)
{
    const SlashCommand command(CodeCommand::AddDir);
    VoduzoWorkspace &workspace = m_services.workspace;
    const QString text = SlashCommand::trimmedOfBlanks(argument);
    // Handled before the check for a Voduzo folder, so the extras can be removed without one. A
    // folder that is really called clear can still be given as ./clear.
    if (text.toLower() == "clear"_L1) {
        workspace.clearExtraFolders();
        answer(command, argument, SettingsReplies::extraFoldersCleared(workspace.folder()));
        return;
    }
    if (!workspace.hasFolder()) {
        answer(command, argument, SettingsReplies::chooseFolderFirst());
        return;
    }
    FilePicker::Request panel;
    panel.acceptLabel = u"Add Folder"_s;
    if (text.isEmpty()) {
        panel.message = u"Choose another folder the agent may read and change."_s;
    } else {
        // With a home of /home/u, ~/lib becomes /home/u/lib. A relative path counts from the
        // Voduzo folder, not from the process's working directory: with /p/app, ../lib becomes
        // /p/app/../lib, which cleanPath turns into /p/lib. An absolute path is not joined to the
        // folder.
        const QString expanded = text.startsWith(u'~') ? HomeFolder::real() + text.mid(1) : text;
        const QString typed = QDir::cleanPath(QDir(workspace.folder()).absoluteFilePath(expanded));
        if (!VantryHome::isSandboxed()) {
            // Outside a sandbox the typed folder is taken as it is, without a panel.
            if (!QFileInfo(typed).isDir()) {
                answer(command, argument, SettingsReplies::notAFolder(text));
                return;
            }
            addChosenFolder(argument, typed);
            return;
        }
        panel.message = u"Choose "_s + text + u" to let the agent use it."_s;
        // Inside a sandbox the typed path only goes into the request; what gets added is the path
        // the panel hands back.
        panel.folder = typed;
    }
    if (!m_services.filePicker) {
        clearComposer();
        return;
    }
    // The callback may run after this view model is gone: the QPointer is then null and the
    // callback returns at once. The argument is captured by copy, as the caller's string need not
    // live that long.
    QPointer<ChatViewModel> self(this);
    m_services.filePicker->chooseFolder(panel, [self, argument](const QStringList &paths) {
        if (!self)
            return;
        if (paths.isEmpty())
            self->clearComposer();
        else
            self->addChosenFolder(argument, paths.first());
    });
}

void ChatViewModel::addChosenFolder(const QString &argument, const QString &candidate)
{
    const SlashCommand command(CodeCommand::AddDir);
    // Judged by where it really leads, so a link to "/" or to the home folder is refused as well.
    const QString real = realPathOf(candidate).value_or(QDir::cleanPath(candidate));
    VoduzoWorkspace &workspace = m_services.workspace;
    // The same rules as for a Voduzo folder named from outside.
    if (const auto refusal = workspace.refusal(real, candidate)) {
        switch (*refusal) {
        case VoduzoWorkspace::Refusal::Disk:
            answer(command, argument, SettingsReplies::refused(u"disk"_s));
            break;
        case VoduzoWorkspace::Refusal::HoldsHome:
            answer(command, argument, SettingsReplies::refused(u"home folder"_s));
            break;
        case VoduzoWorkspace::Refusal::System:
            answer(command, argument, SettingsReplies::refusedSystemFolder());
            break;
        case VoduzoWorkspace::Refusal::Private:
            answer(command, argument, SettingsReplies::refusedPrivateFolder());
            break;
        }
        return;
    }
    // Has to come before the reply, which lists workspace.extraFolders() as it stands by then. The
    // path added is the resolved one that refusal judged, not the candidate as it was typed or
    // picked.
    workspace.addFolder(real);
    answer(command, argument,
           SettingsReplies::folderAdded(real, workspace.folder(), workspace.extraFolders(),
                                        m_services.codeSettings.sandbox() == SandboxMode::ReadOnly));
}
