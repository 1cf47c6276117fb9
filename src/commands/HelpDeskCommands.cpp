// The diagnostics and help-desk commands on the view model: /doctor, /bug, /feedback, /update
// and /terminal-setup.
#include "chat/ChatViewModel.h"

#include "access/KeyProvider.h"
#include "access/OwnKeyCoverage.h"
#include "account/GoogleOAuth.h"
#include "agents/VoduzoWorkspace.h"
#include "code/CodeSettings.h"
#include "code/GitChanges.h"
#include "code/TerminalApp.h"
#include "code/TerminalChatStore.h"
#include "code/TranscriptMarkdown.h"
#include "code/VantryHome.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Async.h"
#include "core/Network.h"
#include "platform/AppInfo.h"
#include "platform/DesktopOpener.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSysInfo>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {
// The request is aborted when no data moves for this long, so /doctor and /bug still get their
// reply when the server stays silent.
constexpr std::chrono::seconds healthTimeout{15};

struct HealthAnswer {
    int status = 0;
    QByteArray body;
};

// One GET of the health address, no headers of ours; a redirect is followed only on the same origin.
QCoro::Task<HealthAnswer> askHealth(QUrl url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::chrono::milliseconds(healthTimeout).count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    auto awaiting = awaitReply(sharedNetwork().get(request), {});
    const ReplyPtr reply = co_await std::move(awaiting);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status such as 503 still counts as an answer and goes back with its body for
    // serverAnswered to judge. With no status, as after a failed connection, the error is thrown
    // and doctorChecks shows it as the reason.
    if (!status.isValid())
        throw NetworkError(reply->error());
    co_return HealthAnswer{status.toInt(), reply->readAll()};
}
} // namespace

// The coroutine holds a QPointer because the view model can be destroyed before it runs. After the
// wait it uses only the local list, so self needs no second test.
void ChatViewModel::doctor(const QString &argument)
{
    QPointer<ChatViewModel> self(this);
    answerLater(SlashCommand(CodeCommand::Doctor), argument, [self]() -> QCoro::Task<QString> {
        if (!self)
            co_return QString();
        auto checking = self->doctorChecks();
        const QList<HelpDeskReplies::Check> checks = co_await std::move(checking);
        co_return HelpDeskReplies::doctorReport(checks);
    });
}

// Adds the checks in the order they are shown, one step after the other, for /doctor and /bug
// alike. The view model can go away during a co_await, so self is tested after each one before a
// member is touched; if it is gone, the list so far is returned.
QCoro::Task<QList<HelpDeskReplies::Check>> ChatViewModel::doctorChecks()
{
    QPointer<ChatViewModel> self(this);
    QList<HelpDeskReplies::Check> checks;
    // Borrowed from the account, so it is used up before the first co_await: a sign-out during a
    // wait could leave it dangling.
    const GoogleSession *session =
        m_services.account && m_services.account->session() ? &*m_services.account->session() : nullptr;
    checks.append(HelpDeskReplies::signedIn(session != nullptr, session ? session->email : std::nullopt,
                                            session && session->authProvider == u"microsoft"_s));

    if (const std::optional<QUrl> health = HelpDeskReplies::healthURL(m_services.serverAddress)) {
        std::optional<HealthAnswer> answered;
        QString failure;
        // A failed request must not end the checks: its text becomes the failing "Server" line and
        // the later checks still run.
        try {
            auto asking = askHealth(*health);
            answered = co_await std::move(asking);
        } catch (const std::exception &error) {
            failure = describeError(error);
        }
        if (!self)
            co_return checks;
        if (answered) {
            checks.append(HelpDeskReplies::serverAnswered(*health, answered->status, answered->body));
            if (const auto models = HelpDeskReplies::models(answered->body))
                checks.append(*models);
        } else {
            checks.append(HelpDeskReplies::serverFailed(failure));
        }
    } else {
        // No request is sent here. The providers whose own keys are in force are named instead;
        // with none, or with ownKeys null, the empty list makes the check fail.
        QStringList providers;
        if (m_services.ownKeys) {
            const QList<KeyProvider> inForce = m_services.ownKeys->activeOwnKeys().providers();
            for (const KeyProvider provider : inForce)
                providers.append(KeyProviders::name(provider));
        }
        checks.append(HelpDeskReplies::serverWithoutAddress(providers));
    }

    // Read once, so the folder line and the git line speak of the same folder even if another is
    // chosen while git runs.
    const QString folder = m_services.workspace.folder();
    if (folder.isEmpty()) {
        checks.append(HelpDeskReplies::voduzoFolder(std::nullopt, false, false));
    } else {
        const QFileInfo info(folder);
        checks.append(HelpDeskReplies::voduzoFolder(folder, info.isReadable(), info.isWritable()));
        if (!VantryHome::isSandboxed()) {
            using HelpDeskReplies::GitProbe;
            // Stands unless isRepository gives a result, so a GitError ends up as the "git was not
            // found" line.
            GitProbe probe = GitProbe::NotInstalled;
            try {
                auto probing = GitChanges::isRepository(folder);
                probe = co_await std::move(probing) ? GitProbe::Repository : GitProbe::NotRepository;
            } catch (const GitError &) {
            }
            if (!self)
                co_return checks;
            checks.append(HelpDeskReplies::git(probe));
        }
    }

    // The refresh comes first because lastError and connectedCount are read from the registry
    // right after it.
    auto refreshing = m_services.connectors.refresh();
    co_await std::move(refreshing);
    if (!self)
        co_return checks;
    checks.append(HelpDeskReplies::connectors(m_services.connectors.lastError(), m_services.connectors.connectedCount()));
    checks.append(HelpDeskReplies::terminalChats(m_services.terminalChats.needsAccess(),
                                                 m_services.terminalChats.entries().size()));
    co_return checks;
}

// Runs the same checks as /doctor and puts them into a report for a mail draft. The lambda reads
// self and text after the wait, so answerLater has to keep the closure alive until the coroutine
// ends.
void ChatViewModel::bugReport(const QString &text)
{
    QPointer<ChatViewModel> self(this);
    answerLater(SlashCommand(CodeCommand::Bug), text, [self, text]() -> QCoro::Task<QString> {
        if (!self)
            co_return QString();
        auto checking = self->doctorChecks();
        const QList<HelpDeskReplies::Check> checks = co_await std::move(checking);
        if (!self)
            co_return QString();
        const std::optional<ReasoningEffort> effort = self->selectedEffort();
        // The values go in by position and nearly all are strings, so two in the wrong order would
        // still compile; keep to the field order of BugFacts.
        const HelpDeskReplies::BugFacts facts{
            appVersion(),
            QSysInfo::prettyProductName(),
            rawValue(self->selectedModel()),
            effort ? rawValue(*effort) : u"default"_s,
            rawValue(self->m_services.codeSettings.sandbox()),
            self->lastError(),
            text,
        };
        const QString body = HelpDeskReplies::bugBody(facts, checks);
        // Without a mail link or an opener nothing opens; the reply below carries the same body to
        // copy.
        if (const auto mail = CodeLinks::mail(u"Vantry bug report"_s, body); mail && self->m_services.opener)
            self->m_services.opener->open(*mail);
        co_return HelpDeskReplies::bugReply(AppInfo::supportAddress(), body);
    });
}

void ChatViewModel::feedback(const QString &text)
{
    if (const auto mail = CodeLinks::mail(u"Vantry feedback"_s, text); mail && m_services.opener)
        m_services.opener->open(*mail);
    answer(SlashCommand(CodeCommand::Feedback), text, HelpDeskReplies::feedbackReply(AppInfo::supportAddress()));
}

void ChatViewModel::openDownloadPage()
{
    if (m_services.opener)
        m_services.opener->open(TerminalApp::downloadPage());
    answer(SlashCommand(CodeCommand::Update), QString(), HelpDeskReplies::updateReply());
}

void ChatViewModel::terminalSetup(const QString &argument)
{
    answerLater(SlashCommand(CodeCommand::TerminalSetup), argument, [] { return terminalSetupReport(); });
}

QCoro::Task<QString> ChatViewModel::terminalSetupReport()
{
    return terminalSetupReport(TerminalApp::candidates());
}

// The list is taken by value so that the coroutine keeps its own copy; a reference to a caller's
// temporary could dangle after a wait.
QCoro::Task<QString> ChatViewModel::terminalSetupReport(QStringList candidates)
{
    const QString script = AppInfo::installScript();
    // Tested before the lookup, which in the sandbox could miss an installed app and lead to the
    // "isn't installed" reply.
    if (VantryHome::isSandboxed())
        co_return HelpDeskReplies::terminalSandboxed(script);
    const std::optional<QString> path = TerminalApp::installedPath(candidates);
    if (!path)
        co_return HelpDeskReplies::terminalMissing(script);
    auto asking = TerminalApp::version(*path);
    const std::optional<QString> version = co_await std::move(asking);
    const QString chats = QDir(VantryHome::cliHome()).filePath(u"conversations"_s);
    co_return HelpDeskReplies::terminalFound(TranscriptMarkdown::abbreviatingHome(*path), version,
                                             TranscriptMarkdown::abbreviatingHome(chats), script);
}
