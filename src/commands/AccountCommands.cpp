// The model, account and session commands.
#include "chat/ChatViewModel.h"

#include "access/OwnKeyCoverage.h"
#include "account/GoogleOAuth.h"
#include "agents/VoduzoWorkspace.h"
#include "code/CodeSession.h"
#include "code/CodeSettings.h"
#include "code/ModelAliases.h"
#include "platform/AppInfo.h"
#include "store/EffortPreferences.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// Builds the account summary that logIn(), whoAmI() and statusReport() share, so signed-in means
// the same in all three. None stands for both a missing account service and a service without a
// session.
std::optional<SessionReplies::Account> ChatViewModel::signedInAccount() const
{
    // The service pointer is tested first because the session is reached through it.
    if (!m_services.account || !m_services.account->session())
        return std::nullopt;
    const GoogleSession &session = *m_services.account->session();
    // The last field is true for the exact provider text "microsoft"; a session with another
    // provider value gives false.
    return SessionReplies::Account{session.email, session.name, session.authProvider == u"microsoft"_s};
}

// Signing in twice is answered with the current account; the sign-in request goes out just when
// there is no session.
void ChatViewModel::logIn()
{
    if (const auto account = signedInAccount()) {
        answer(SlashCommand(CodeCommand::Login), QString(), SessionReplies::signedIn(*account));
        return;
    }
    clearComposer();
    requestUI(CodeUIRequest::SignIn);
}

// With no argument the composer is cleared and the picker flagged; otherwise the text must resolve
// to a model, or the reply offers near matches and the selection stays as it was.
void ChatViewModel::chooseModel(const QString &argument)
{
    const SlashCommand command(CodeCommand::Model);
    if (argument.isEmpty()) {
        clearComposer();
        setModelPickerPending(true);
        return;
    }
    const std::optional<AIModel> model = ModelAliases::resolve(argument);
    if (!model) {
        answer(command, argument, SessionReplies::noModel(argument, ModelAliases::closest(argument, 3)));
        return;
    }
    // The switch comes before the reply, so the effort reported is the one in force after it.
    setSelectedModel(*model);
    answer(command, argument, SessionReplies::modelChosen(*model, m_selectedEffort));
}

// SessionReplies::effort() decides both the action and the wording from the current model and
// effort; this method then carries the action out. A reply is given for Nothing too.
void ChatViewModel::changeEffort(const QString &argument)
{
    const SessionReplies::EffortChange change = SessionReplies::effort(argument, m_selectedModel, m_selectedEffort);
    switch (change.action) {
    case SessionReplies::EffortChange::Action::Nothing:
        break;
    case SessionReplies::EffortChange::Action::Auto:
        resetEffort();
        break;
    case SessionReplies::EffortChange::Action::Store:
        EffortPreferences::set(change.level, m_selectedModel, m_services.defaults);
        // Read back from the preferences rather than taken from change.level, so the selection
        // matches what they now yield for this model.
        setSelectedEffort(EffortPreferences::effort(m_selectedModel, m_services.defaults));
        break;
    }
    answer(SlashCommand(CodeCommand::Effort), argument, change.reply);
}

QString ChatViewModel::whoAmI() const
{
    return SessionReplies::whoAmI(signedInAccount());
}

// Gathers a snapshot of the view model and its services, and leaves the wording to SessionReplies.
QString ChatViewModel::statusReport() const
{
    SessionReplies::Status status;
    status.account = signedInAccount();
    // Without a key service, status.ownKeys keeps its default value.
    if (m_services.ownKeys)
        status.ownKeys = m_services.ownKeys->activeOwnKeys().providers();
    status.model = directModel();
    status.effort = m_selectedEffort;
    status.folder = m_services.workspace.folder();
    status.extraFolders = m_services.workspace.extraFolders().size();
    status.sandbox = m_services.codeSettings.sandbox();
    status.title = currentTitle();
    if (m_terminalChat) {
        status.prompts = m_terminalChat->exchanges();
        status.terminalChat = true;
    } else {
        // Local messages are left out: a user message, a local user message and a reply count as 1
        // prompt here, but as 2 messages in statsReport().
        status.prompts = std::count_if(m_messages.cbegin(), m_messages.cend(), [](const ChatMessage &message) {
            return message.role == MessageRole::User && !message.isLocal;
        });
    }
    status.serverAddress = m_services.serverAddress;
    status.version = appVersion();
    return SessionReplies::status(status);
}

// Activity figures come from the session object, while the title and message count describe the
// open chat, so the two can differ. The current time is passed in, as it is for tasksReport().
QString ChatViewModel::statsReport() const
{
    const CodeSession &session = m_services.session;
    SessionReplies::Stats stats;
    stats.started = session.started();
    stats.prompts = session.prompts();
    stats.modelCalls = session.modelCalls();
    stats.toolCalls = session.toolCalls();
    stats.filesRead = session.filesRead().size();
    stats.filesChanged = session.filesChanged().values();
    stats.title = currentTitle();
    stats.messages = m_terminalChat
        ? m_terminalChat->turns.size()
        : std::count_if(m_messages.cbegin(), m_messages.cend(),
                        [](const ChatMessage &message) { return !message.isLocal; });
    return SessionReplies::stats(stats, QDateTime::currentDateTime());
}

QString ChatViewModel::costReport() const
{
    return SessionReplies::cost(m_services.session.modelCalls());
}

QString ChatViewModel::tasksReport() const
{
    return SessionReplies::tasks(m_services.session.tasks(), QDateTime::currentDateTime());
}

QString ChatViewModel::versionReport()
{
    return SessionReplies::version(appVersion());
}

QString ChatViewModel::appVersion()
{
    return SessionReplies::appVersion(AppInfo::version(), AppInfo::buildNumber());
}
