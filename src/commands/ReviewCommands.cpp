// "/diff", "/review", "/security-review" and "/code-review": the project's pending changes, shown,
// reviewed by the agent read-only, or read by the review board.
#include "chat/ChatViewModel.h"

#include "agents/VoduzoWorkspace.h"
#include "code/GitChanges.h"
#include "code/ProjectFiles.h"
#include "code/TranscriptMarkdown.h"
#include "code/UndoHistory.h"
#include "code/VantryHome.h"
#include "commands/FileReplies.h"
#include "commands/ReviewReplies.h"
#include "core/EscapedNames.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The /diff reply; empty when the view model went meanwhile.
QCoro::Task<QString> diffReplyFor(QPointer<ChatViewModel> self, std::optional<QUuid> conversationID, QString file)
{
    if (!self)
        co_return QString();
    // The coroutine takes its arguments by value, so they live in its frame across the await; self
    // has to be checked again once it resumes.
    auto finding = self->pendingChanges(conversationID);
    const ChatViewModel::PendingChanges pending = co_await std::move(finding);
    if (!self)
        co_return QString();
    if (const auto *none = std::get_if<ChatViewModel::NoChanges>(&pending))
        co_return none->reason;
    const auto &found = std::get<ChatViewModel::FoundChanges>(pending);
    co_return ReviewReplies::diffReply(found.diff, found.status, found.fromGit, file);
}

// The run's changes to review; none, after noting why, when there are none (or the view model went).
QCoro::Task<std::optional<ChatViewModel::FoundChanges>> foundOrNoted(QPointer<ChatViewModel> self)
{
    // Precondition: self is set on entry. Both callers pass a pointer to themselves, and it can
    // only clear during the await.
    auto finding = self->pendingChanges(self->runConversationID());
    const ChatViewModel::PendingChanges pending = co_await std::move(finding);
    if (!self)
        co_return std::nullopt;
    if (const auto *none = std::get_if<ChatViewModel::NoChanges>(&pending)) {
        self->note(none->reason);
        co_return std::nullopt;
    }
    co_return std::get<ChatViewModel::FoundChanges>(pending);
}

} // namespace

// Folds the conversation's checkpoints into one change per file. The first checkpoint that touches
// a path supplies the text before, and each later one overwrites the text after: A to B followed
// by B to C is reported as A to C. Undone checkpoints are skipped. None without a conversation or
// when no file is left, which pendingChanges() turns into a reason.
std::optional<ChatViewModel::FoundChanges> ChatViewModel::recordedChanges(const QString &folder,
                                                                          const std::optional<QUuid> &conversationID) const
{
    if (!conversationID)
        return std::nullopt;
    // QHash has no stable order, so this list keeps the paths in the order they were first
    // changed.
    QStringList paths;
    QHash<QString, ReviewReplies::RecordedFile> files;
    for (const TaskCheckpoint &checkpoint : m_services.undo.checkpoints(conversationID)) {
        if (checkpoint.undoneAt)
            continue;
        for (const TaskCheckpoint::FileChange &change : checkpoint.files) {
            if (!files.contains(change.path)) {
                paths.append(change.path);
                files.insert(change.path, {text::escapedPath(ProjectFiles::display(change.path, folder)), change.before,
                                           change.after});
            }
            files[change.path].after = change.after;
        }
    }
    if (paths.isEmpty())
        return std::nullopt;
    QList<ReviewReplies::RecordedFile> ordered;
    for (const QString &path : std::as_const(paths))
        ordered.append(files.value(path));
    return FoundChanges{ReviewReplies::recordedDiff(ordered), ReviewReplies::recordedStatus(ordered), false};
}

// Finds the changes in order of preference: in the sandbox only the recorded ones, otherwise
// git's, with the recorded ones as the fallback when git gives no answer. Failures come back as
// NoChanges with a reason to show, so callers handle a variant and not exceptions from git.
QCoro::Task<ChatViewModel::PendingChanges> ChatViewModel::pendingChanges(std::optional<QUuid> conversationID)
{
    QPointer<ChatViewModel> self(this);
    const QString folder = m_services.workspace.folder();
    if (folder.isEmpty())
        co_return NoChanges{FileReplies::chooseFolderFirst()};
    if (VantryHome::isSandboxed()) {
        if (auto recorded = recordedChanges(folder, conversationID))
            co_return *recorded;
        co_return NoChanges{ReviewReplies::nothingRecordedInSandbox()};
    }
    // Still empty after the try block in two cases, when git is not installed and when pending()
    // returns none; both go on to the recorded changes below.
    std::optional<GitChanges::Pending> git;
    try {
        auto asking = GitChanges::pending(folder);
        git = co_await std::move(asking);
    } catch (const GitError &error) {
        // Git missing is git not running here; a git that hangs is worth saying.
        if (error.kind() != GitError::Kind::NotInstalled)
            co_return NoChanges{error.errorDescription()};
    } catch (...) {
        co_return NoChanges{describeCurrentError(std::current_exception())};
    }
    // recordedChanges() reads members, so the view model must still be there. The empty reason is
    // never shown, because callers check their own pointer after the await.
    if (!self)
        co_return NoChanges{QString()};
    if (!git) {
        if (auto recorded = recordedChanges(folder, conversationID))
            co_return *recorded;
        co_return NoChanges{ReviewReplies::notARepository(TranscriptMarkdown::abbreviatingHome(folder))};
    }
    // An empty diff alone is not "no changes": with only untracked files the status has lines, and
    // the replies print a note in place of the diff.
    if (git->diff.isEmpty() && git->status.isEmpty())
        co_return NoChanges{ReviewReplies::noUncommittedChanges()};
    co_return FoundChanges{git->diff, git->status, true};
}

void ChatViewModel::showDiff(const QString &file)
{
    // The chat the command was typed in, whatever is open when git answers.
    const std::optional<QUuid> conversationID = m_currentConversationID;
    QPointer<ChatViewModel> self(this);
    // The lambda holds copies, so nothing in it refers to this call's arguments or depends on the
    // view model staying alive.
    answerLater(SlashCommand(CodeCommand::Diff), file,
                [self, conversationID, file]() { return diffReplyFor(self, conversationID, file); });
}

void ChatViewModel::reviewChanges(const QString &focus)
{
    if (!prepareTerminalChat())
        return;
    // modelHistory() answers from the terminal chat when there is one, so it is read after
    // prepareTerminalChat() and before the run starts.
    QList<ChatMessage> history = modelHistory();
    runTask(ReviewReplies::reviewShown(focus), true,
            [self = QPointer<ChatViewModel>(this), focus, history](CancellationToken token) {
                return self->reviewJob(focus, history, std::move(token));
            });
}

void ChatViewModel::securityReview(const QString &area)
{
    if (!prepareTerminalChat())
        return;
    // Checked here because securityJob() drops the reason in NoChanges and would go on to a
    // whole-project review with no project folder.
    if (!m_services.workspace.hasFolder()) {
        answer(SlashCommand(CodeCommand::SecurityReview), area, FileReplies::chooseFolderFirst());
        return;
    }
    QList<ChatMessage> history = modelHistory();
    runTask(ReviewReplies::securityShown(area), true,
            [self = QPointer<ChatViewModel>(this), area, history](CancellationToken token) {
                return self->securityJob(area, history, std::move(token));
            });
}

QCoro::Task<> ChatViewModel::reviewJob(QString focus, QList<ChatMessage> history, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    auto finding = foundOrNoted(self);
    const std::optional<FoundChanges> found = co_await std::move(finding);
    // foundOrNoted() has already told the user why there is nothing to review, so the job just
    // ends.
    if (!self || !found)
        co_return;
    auto running = runReview(ReviewReplies::reviewTitle(),
                             ReviewReplies::reviewPrompt(focus, found->status, found->diff), std::move(history),
                             ReviewReplies::reviewInstructions(), std::move(token));
    co_await std::move(running);
}

QCoro::Task<> ChatViewModel::securityJob(QString area, QList<ChatMessage> history, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    // Calls pendingChanges() directly and not foundOrNoted(), since having no changes does not end
    // this job and needs no note.
    auto finding = pendingChanges(m_runConversationID);
    const PendingChanges pending = co_await std::move(finding);
    if (!self)
        co_return;
    // Without a diff to look at, the agent reviews the whole project.
    const auto *found = std::get_if<FoundChanges>(&pending);
    const QString prompt = found && !found->diff.isEmpty()
        ? ReviewReplies::securityPrompt(area, found->status, found->diff)
        : ReviewReplies::securityPrompt(area, QString(), QString());
    auto running = runReview(ReviewReplies::securityTitle(), prompt, std::move(history),
                             ReviewReplies::securityInstructions(), std::move(token));
    co_await std::move(running);
}

// The shared last step of reviewJob() and securityJob(), which differ only in title, prompt and
// instructions. The run belongs to the conversation in m_runConversationID and gets at most
// reviewSteps agent turns.
QCoro::Task<> ChatViewModel::runReview(QString title, QString prompt, QList<ChatMessage> history,
                                       QString instructions, CancellationToken token)
{
    AgentRunFrame frame = agentRunFrame(title, m_runConversationID, true);
    frame.prompt = std::move(prompt);
    frame.history = std::move(history);
    frame.options.instructions = std::move(instructions);
    frame.options.maxSteps = ReviewReplies::reviewSteps;
    // Reviews look; they never change a file, whatever the sandbox setting.
    frame.options.editPolicy = CodeSettings::SandboxMode::ReadOnly;
    auto running = runDeliveredAgent(std::move(frame), std::move(token));
    co_await std::move(running);
}

void ChatViewModel::codeReview()
{
    const AIModel model = directModel();
    // The chosen effort belongs to the selected model. When directModel() yields another one, no
    // effort is passed on, as that model may not offer the level.
    const std::optional<ReasoningEffort> effort = model == m_selectedModel ? m_selectedEffort : std::nullopt;
    if (!prepareTerminalChat())
        return;
    runTask(u"/code-review"_s, true, [self = QPointer<ChatViewModel>(this), model, effort](CancellationToken token) {
        return self->codeReviewJob(model, effort, std::move(token));
    });
}

// Unlike the other two reviews this one takes no chat history: the board gets only the diff and
// the status. Its reports are merged into a single reply, which is delivered and then recorded in
// the terminal chat.
QCoro::Task<> ChatViewModel::codeReviewJob(AIModel model, std::optional<ReasoningEffort> effort,
                                           CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    // Copied before the first await, so the reply and its record go to the conversation the run
    // began in even if the member changes meanwhile.
    const std::optional<QUuid> conversationID = m_runConversationID;
    auto finding = foundOrNoted(self);
    const std::optional<FoundChanges> found = co_await std::move(finding);
    if (!self || !found)
        co_return;
    // promptDiff() shortens the diff once, before it is handed to the board, and replaces an empty
    // one with a note.
    auto reviewing =
        reviewBoard(ReviewReplies::promptDiff(found->diff), found->status, model, effort, std::move(token));
    const QStringList reports = co_await std::move(reviewing);
    if (!self)
        co_return;
    const QString reply = ReviewReplies::boardReply(reports);
    deliverAnswer(reply, model, conversationID);
    // The short boardPrompt() is recorded as the question, so the diff itself does not enter the
    // terminal chat's history with this call.
    rememberInTerminalChat(conversationID, ReviewReplies::boardPrompt(), reply, model, {});
    note(ReviewReplies::askForFixes());
}
