// "/diff", "/review" and "/security-review" over real temporary git repositories and plain folders
// whose changes this chat's tasks recorded; the agent answers from a script.
#include "ChatFixture.h"

#include "code/TranscriptMarkdown.h"
#include "support/GitRepo.h"

using namespace Qt::StringLiterals;
using testsupport::GitRepo;
using Status = CodeSession::TaskRecord::Status;

namespace {

// Runs the review commands through a real view model, with real git repositories or plain folders
// on disk and a scripted model client in place of the agent. The helpers open a saved two-message
// chat, record finished tasks in the undo history, send typed text and read back either the
// pending changes or the request the client received. Tests set up the folder and its changes
// first, choose it as the workspace, then send a command and wait, since replies arrive
// asynchronously. Assertions cover the chat's messages, the session's task list and the undo
// checkpoints, which have to agree once a run ends.
class ReviewCommandsTest : public ChatFixture
{
protected:
    ChatViewModel &codeChat()
    {
        ChatViewModel &chat = make();
        chat.setMode(AppMode::Code);
        return chat;
    }

    // A chat saved with one exchange, open in a new view model.
    ChatViewModel &savedChat()
    {
        // These two messages are the base for the counts below: a command with its reply makes
        // four, and a command that ends without one makes three.
        const Conversation conversation = stored({said(u"Fix login"_s), said(u"Done."_s, MessageRole::Assistant)});
        ChatViewModel &chat = codeChat();
        chat.select(conversation.id);
        return chat;
    }

    QString folder(const QString &name)
    {
        // The folder is made before its canonical path is asked for, because Qt returns an empty
        // string for a path that does not exist. The canonical form resolves symbolic links, so
        // paths built from it can match the ones the workspace and git report.
        const QString path = QFileInfo(home.file(name)).absoluteFilePath();
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }

    // A finished task of the conversation that changed the files (path, before, after).
    void task(const QUuid &conversation, const QList<std::tuple<QString, QString, QString>> &changes)
    {
        // Nothing is written to disk here: the changes exist only as records in the undo history.
        // A test that needs the file itself has to write it.
        const QUuid checkpoint = undo.begin(conversation, u"task"_s);
        // An empty before text also sets the last argument to true. For example, b.txt going from
        // QString() to "made\n" passes true, while a.txt going from "one\n" to "two\n" passes
        // false.
        for (const auto &[path, before, after] : changes)
            undo.record(checkpoint, path, before, after, before.isEmpty());
        undo.finish(checkpoint);
    }

    static ChatViewModel::PendingChanges pending(ChatViewModel &chat)
    {
        // Asks for the changes of whichever chat is open at the time of the call, so selecting or
        // opening another chat first changes the answer. If the task fails, the expectation is
        // reported and a default value returned, so the caller goes on without reading an empty
        // optional.
        auto result = testsupport::awaitTask(chat.pendingChanges(chat.currentConversationID()));
        EXPECT_TRUE(result.ok());
        return result.value.value_or(ChatViewModel::PendingChanges{});
    }

    static void send(ChatViewModel &chat, const QString &typed)
    {
        // Returns without waiting for a reply; callers wait for the state they need before they
        // check it.
        chat.setInputText(typed);
        chat.sendMessage();
    }

    // The text of the user message of the agent's first turn.
    QString sentPrompt() const
    {
        // Reads the first request since the list was last cleared, not the latest one. With no
        // request at all, the lookups fall through to an empty string, so a comparison fails
        // instead of crashing.
        const QJsonArray messages = client.bodies.value(0)[u"messages"_s].toArray();
        return messages.last()[u"content"_s].toString();
    }
    QString sentSystem() const
    {
        return client.bodies.value(0)[u"messages"_s].toArray().first()[u"content"_s].toString();
    }
};

TEST_F(ReviewCommandsTest, PendingChangesComeFromGitElseFromRecordedTasks)
{
    using Found = ChatViewModel::FoundChanges;
    using None = ChatViewModel::NoChanges;
    ChatViewModel &chat = savedChat();
    const QUuid conversation = *chat.currentConversationID();

    // No folder chosen.
    EXPECT_EQ(pending(chat), ChatViewModel::PendingChanges(None{
                                 u"Choose a Voduzo folder first, from the + menu (Voduzo folder\u2026)."_s}));

    // A clean repository: git wins over what the tasks recorded.
    GitRepo clean(folder(u"clean"_s));
    clean.write(u"a.txt"_s, "one\n");
    clean.commitAll();
    // Recorded for the same repository, so there is a change to fall back on. The expected answer
    // is still that nothing is uncommitted.
    task(conversation, {{clean.folder() + u"/a.txt"_s, u"zero\n"_s, u"one\n"_s}});
    workspace.choose(clean.folder());
    EXPECT_EQ(pending(chat), ChatViewModel::PendingChanges(None{u"No uncommitted changes."_s}));

    // The same repository with a change and an untracked file.
    clean.write(u"a.txt"_s, "two\n");
    clean.write(u"new.txt"_s, "fresh\n");
    const auto changed = pending(chat);
    ASSERT_TRUE(std::holds_alternative<Found>(changed));
    EXPECT_TRUE(std::get<Found>(changed).fromGit);
    // The leading space is part of git's short format: the change is in the working tree and not
    // staged.
    EXPECT_TRUE(std::get<Found>(changed).status.contains(u" M a.txt"_s));
    EXPECT_TRUE(std::get<Found>(changed).status.contains(u"?? new.txt"_s));
    EXPECT_TRUE(std::get<Found>(changed).diff.contains(u"-one\n+two"_s));
    // A plain git diff leaves out untracked files, so this line shows that the content of new.txt
    // is added to the diff as well.
    EXPECT_TRUE(std::get<Found>(changed).diff.contains(u"+fresh"_s));

    // A plain folder: nothing recorded for it gives the reason with the home-relative path.
    const QString plain = folder(u"plain"_s);
    workspace.choose(plain);
    // The earlier chat holds a recorded task, so a new one is opened to have none.
    chat.newChat();
    EXPECT_EQ(pending(chat), ChatViewModel::PendingChanges(None{
                                 TranscriptMarkdown::abbreviatingHome(plain)
                                 + u" is not a git repository (or git is not installed), and no task in this chat "
                                   "has changed a file."_s}));
}

TEST_F(ReviewCommandsTest, RecordedChangesJoinTasksAndSkipUndoneOnes)
{
    const QString plain = folder(u"plain"_s);
    workspace.choose(plain);
    const QString a = plain + u"/src/a.txt"_s;
    const QString b = plain + u"/b.txt"_s;
    // Only the folder is created. The status and diff checked below come from the recorded texts,
    // with no a.txt or b.txt on disk.
    QDir().mkpath(plain + u"/src"_s);
    ChatViewModel &chat = savedChat();
    const QUuid conversation = *chat.currentConversationID();
    // Two tasks change a.txt: one section from the first before to the last after.
    task(conversation, {{a, u"one\n"_s, u"two\n"_s}, {b, QString(), u"made\n"_s}});
    task(conversation, {{a, u"two\n"_s, u"three\n"_s}});
    // Another chat's task never shows here.
    task(QUuid::createUuid(), {{plain + u"/other.txt"_s, u"x"_s, u"y"_s}});

    auto result = pending(chat);
    ASSERT_TRUE(std::holds_alternative<ChatViewModel::FoundChanges>(result));
    const auto found = std::get<ChatViewModel::FoundChanges>(result);
    EXPECT_FALSE(found.fromGit);
    // Files stand in the order they were first changed, and b.txt is marked M too although its
    // before text was empty.
    EXPECT_EQ(found.status, u" M src/a.txt\n M b.txt"_s);
    EXPECT_TRUE(found.diff.startsWith(u"diff --git a/src/a.txt b/src/a.txt\n--- a/src/a.txt\n+++ b/src/a.txt\n"_s));
    // The recorded diff puts a space after each sign, unlike git's own "-one\n+two". The middle
    // text "two" is absent because the first before, "one", is compared with the last after,
    // "three".
    EXPECT_TRUE(found.diff.contains(u"- one\n+ three"_s)) << found.diff.toStdString();
    EXPECT_TRUE(found.diff.contains(u"\ndiff --git a/b.txt b/b.txt\n"_s));
    EXPECT_FALSE(found.diff.contains(u"other.txt"_s));

    // /diff shows them under the recorded header.
    send(chat, u"/diff"_s);
    // Until the reply arrives, the last message is the typed command, which does not start with
    // asterisks.
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return chat.messages().last().content.startsWith(u"**"_s); }));
    // Three recorded changes count as two files, since a.txt was changed twice.
    EXPECT_TRUE(chat.messages().last().content.startsWith(u"**Changes this chat made** \u00B7 2 files\n\n```diff\n"_s));

    // The newest task undone: only the first one counts.
    {
        // The tasks were only recorded, so the file is given the newest task's after text before
        // that task is undone.
        QFile file(a);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("three\n");
    }
    auto undone = testsupport::awaitTask(undo.undoLatest(conversation, plain));
    ASSERT_TRUE(undone.ok());
    result = pending(chat);
    ASSERT_TRUE(std::holds_alternative<ChatViewModel::FoundChanges>(result));
    // With the change from "two" to "three" undone, the section ends at the first task's after
    // text.
    EXPECT_TRUE(std::get<ChatViewModel::FoundChanges>(result).diff.contains(u"- one\n+ two"_s));
}

TEST_F(ReviewCommandsTest, GitMissingCountsAsGitNotRunning)
{
    GitRepo repo(folder(u"repo"_s));
    repo.write(u"a.txt"_s, "one\n");
    repo.commitAll();
    repo.write(u"a.txt"_s, "two\n");
    workspace.choose(repo.folder());
    ChatViewModel &chat = savedChat();
    // Points PATH at an empty folder so that git cannot be found. This has to come after the
    // repository is built and committed, which needs git.
    ScopedEnv path("PATH", QFile::encodeName(folder(u"no-programs"_s)));

    EXPECT_EQ(pending(chat), ChatViewModel::PendingChanges(ChatViewModel::NoChanges{
                                 TranscriptMarkdown::abbreviatingHome(repo.folder())
                                 + u" is not a git repository (or git is not installed), and no task in this chat "
                                   "has changed a file."_s}));
    // The folder is still a repository with an uncommitted change, but without git the recorded
    // task is what supplies the answer.
    task(*chat.currentConversationID(), {{repo.folder() + u"/a.txt"_s, u"one\n"_s, u"two\n"_s}});
    const auto recorded = pending(chat);
    ASSERT_TRUE(std::holds_alternative<ChatViewModel::FoundChanges>(recorded));
    EXPECT_FALSE(std::get<ChatViewModel::FoundChanges>(recorded).fromGit);
    EXPECT_EQ(std::get<ChatViewModel::FoundChanges>(recorded).status, u" M a.txt"_s);
}

TEST_F(ReviewCommandsTest, DiffAnswersTheChatItWasTypedIn)
{
    const QString plain = folder(u"plain"_s);
    workspace.choose(plain);
    ChatViewModel &chat = savedChat();
    // Taken before the new chat opens, because the current conversation changes with it.
    const QUuid typedIn = *chat.currentConversationID();
    task(typedIn, {{plain + u"/a.txt"_s, u"one\n"_s, u"two\n"_s}});
    send(chat, u"/diff"_s);
    // Another chat opens before git has answered: the reply still shows this chat's changes.
    chat.newChat();
    // The view model now shows the new chat, so the wait looks at the saved conversation. Four
    // messages are the two saved ones, the command and its reply.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto saved = otherStore().conversation(typedIn);
        return saved && saved->messages.size() == 4;
    }));
    EXPECT_TRUE(otherStore().conversation(typedIn)->messages.last().content.startsWith(
        u"**Changes this chat made** \u00B7 1 file\n\n"_s));
}

TEST_F(ReviewCommandsTest, ReviewRunsTheAgentReadOnlyOverTheCutDiff)
{
    GitRepo repo(folder(u"repo"_s));
    repo.write(u"a.txt"_s, "one\n");
    repo.commitAll();
    // 70000 characters on one line exceed the 60000 limit, so the diff in the prompt has to be cut
    // and end with the notice.
    repo.write(u"a.txt"_s, QByteArray(70000, 'x'));
    workspace.choose(repo.folder());
    // Set to something other than read-only, so the read-only text in the system prompt must come
    // from the review itself.
    codeSettings.setSandbox(CodeSettings::SandboxMode::Auto);
    // The spaces and line feed around the answer are there to be trimmed: the stored message is
    // expected without them.
    client.replies = {ScriptedModelClient::answer(u"  **a.txt:1** too long.  \n"_s)};
    ChatViewModel &chat = savedChat();
    const QUuid conversation = *chat.currentConversationID();

    send(chat, u"/review error handling"_s);
    // This wait relies on the chat already loading when send() returns; otherwise it would end at
    // once, before the review has run.
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));

    const QString prompt = sentPrompt();
    // The words typed after the command become the second line of the prompt. The status keeps its
    // own final line feed, hence the two blank lines before the diff.
    EXPECT_TRUE(prompt.startsWith(u"Review my uncommitted changes.\nPay particular attention to: error handling.\n\n"
                                  "git status:\n M a.txt\n\n\nDiff:\ndiff --git a/a.txt b/a.txt"_s))
        << prompt.left(300).toStdString();
    EXPECT_TRUE(prompt.endsWith(u"\n[diff cut short at 60000 characters]"_s));
    EXPECT_TRUE(sentSystem().contains(u"You are reviewing a diff."_s));
    EXPECT_TRUE(sentSystem().contains(u"The sandbox is read-only"_s));

    const QList<ChatMessage> &messages = chat.messages();
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages.at(2).content, u"/review error handling"_s);
    EXPECT_TRUE(messages.at(2).isLocal);
    EXPECT_EQ(messages.at(3).content, u"**a.txt:1** too long."_s);
    EXPECT_FALSE(messages.at(3).isLocal);
    EXPECT_EQ(messages.at(3).respondingModel, chat.directModel());
    ASSERT_FALSE(session.tasks().isEmpty());
    EXPECT_EQ(session.tasks().last().title, u"Review"_s);
    EXPECT_EQ(session.tasks().last().status, Status::Done);
    // Read-only: the checkpoint recorded nothing and was closed away.
    EXPECT_TRUE(undo.checkpoints(conversation).isEmpty());
    EXPECT_FALSE(chat.errorMessage().has_value());
}

TEST_F(ReviewCommandsTest, ReviewsEndWithTheirRecordsClosed)
{
    GitRepo repo(folder(u"repo"_s));
    repo.write(u"a.txt"_s, "one\n");
    repo.commitAll();
    repo.write(u"a.txt"_s, "two\n");
    workspace.choose(repo.folder());

    enum class End { Error, Stop };
    struct Row {
        const char *name;
        QString typed;
        End end;
        Status status;
        QString notice;
    };
    const QList<Row> rows{
        {"review fails", u"/review"_s, End::Error, Status::Failed, u"The model is busy."_s},
        {"review stopped", u"/review"_s, End::Stop, Status::Stopped, u"Stopped."_s},
        {"security review fails", u"/security-review"_s, End::Error, Status::Failed, u"The model is busy."_s},
        {"security review stopped", u"/security-review auth"_s, End::Stop, Status::Stopped, u"Stopped."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Stop rows hold the client so that the run is still going when it is stopped. Their
        // scripted failure must not show: the expected notice is "Stopped.", not the model's
        // error.
        client.holding = row.end == End::Stop;
        client.replies = {ScriptedModelClient::failure(VantryError(u"The model is busy."_s))};
        ChatViewModel &chat = savedChat();
        const QUuid conversation = *chat.currentConversationID();
        const qsizetype before = chat.messages().size();
        send(chat, row.typed);
        if (row.end == End::Stop) {
            // Waits until the request has reached the client, so the stop hits a run in progress
            // and not one still gathering changes.
            ASSERT_TRUE(testsupport::waitUntil([this] { return !client.bodies.isEmpty(); }));
            chat.stopRun();
        }
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
        EXPECT_EQ(chat.errorMessage(), row.notice);
        // Just the typed command is added, from two messages to three; the failure or stop is told
        // through the error message instead of a reply.
        EXPECT_EQ(chat.messages().size(), before + 1);
        EXPECT_EQ(session.tasks().last().status, row.status);
        EXPECT_TRUE(undo.checkpoints(conversation).isEmpty());
        // Without this, the next stop row would find the previous row's request and stop its run
        // too early.
        client.bodies.clear();
    }
    // The last row is a stop, which leaves the client holding.
    client.holding = false;
}

TEST_F(ReviewCommandsTest, NothingToReviewIsNotedAndSecurityReviewsTheProject)
{
    ChatViewModel &chat = savedChat();
    // No folder: /security-review answers at once; /review notes it in its run.
    send(chat, u"/security-review"_s);
    // Checked without a wait, because this reply has to be there as soon as send() returns.
    EXPECT_EQ(chat.messages().last().content, u"Choose a Voduzo folder first, from the + menu (Voduzo folder\u2026)."_s);
    EXPECT_FALSE(chat.isLoading());
    send(chat, u"/review"_s);
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    EXPECT_EQ(chat.messages().last().content, u"Choose a Voduzo folder first, from the + menu (Voduzo folder\u2026)."_s);
    // Neither command reached the model. It also means that the first request, which sentPrompt()
    // reads below, is the security review's.
    EXPECT_TRUE(client.bodies.isEmpty());

    GitRepo repo(folder(u"repo"_s));
    repo.write(u"a.txt"_s, "one\n");
    repo.commitAll();
    workspace.choose(repo.folder());
    client.replies = {ScriptedModelClient::answer(u"Nothing real."_s)};
    send(chat, u"/security-review auth"_s);
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    // In a clean repository the security review turns to the whole project instead of answering
    // that nothing changed, and the typed "auth" is worked into the sentence as its focus.
    EXPECT_EQ(sentPrompt(),
              u"There are no uncommitted changes. Security-review this project, focusing on auth: find the riskiest "
              "code (input handling, authentication, secrets, file and network access) and read it."_s);
    EXPECT_TRUE(sentSystem().contains(u"You are a security reviewer."_s));
    EXPECT_EQ(chat.messages().last().content, u"Nothing real."_s);
    EXPECT_EQ(session.tasks().last().title, u"Security review"_s);
}

} // namespace
