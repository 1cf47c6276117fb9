/*
 * Drives side requests, the ones typed after /btw, through a view model whose client answers from
 * a scripted list. Replies and any delay go into the client before a task starts; the task then
 * runs beside the main one, takes replies in order, and its row leaves sideTasks when it ends.
 * What it leaves behind is checked in three places: the chat's messages, the stored conversation
 * and the session's task records. Ending is asynchronous, so the results of an end are read after
 * a wait.
 */
#include "RunsBesideFixture.h"

#include "access/OpenRouterError.h"

using namespace Qt::StringLiterals;
using Status = CodeSession::TaskRecord::Status;

namespace {

class ChatSideTasksTest : public RunsBesideFixture
{
protected:
    // Code mode turns the local tools on without Voduzo being chosen, which the scripted
    // list_files and write_file calls rely on.
    ChatViewModel &makeInCode()
    {
        ChatViewModel &chat = make();
        chat.setMode(AppMode::Code);
        return chat;
    }

    // Polls the row list of the fixture's model. A list that is empty from the start passes at
    // once, so a task has to be started first for this to prove anything.
    bool allEnded() { return testsupport::waitUntil([this] { return model->sideTasks().isEmpty(); }); }
};

TEST_F(ChatSideTasksTest, RefusesAnEmptyRequestAndAFourthUntilOneEnds)
{
    // With an hour's delay no reply arrives during the test, so a task leaves the list only by
    // being stopped.
    client.delay = std::chrono::hours(1);
    // One reply for every request that gets started: three at first, then the fourth once a place
    // is free. Refused requests use none.
    for (int i = 0; i < 4; ++i)
        client.replies.append(ScriptedModelClient::answer(u"late"_s));
    ChatViewModel &chat = makeInCode();

    // A refused request leaves nothing but the error: no line in the chat and no row.
    chat.startSideTask(QString());
    EXPECT_EQ(chat.errorMessage(), u"Write the side question or task after /btw."_s);
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_TRUE(chat.sideTasks().isEmpty());

    for (const QString &request : {u"first"_s, u"second"_s, u"third"_s})
        chat.startSideTask(request);
    ASSERT_EQ(chat.sideTasks().size(), 3);
    // Side tasks do not count as the main run, so the window is not loading even with three of
    // them going.
    EXPECT_FALSE(chat.isLoading());
    EXPECT_FALSE(chat.runningTask());

    chat.startSideTask(u"fourth"_s);
    EXPECT_EQ(chat.errorMessage(), u"3 side tasks are already running. Wait for one to finish."_s);
    // The refused fourth request adds no /btw line either, so the chat lists just the three that
    // run.
    EXPECT_EQ(contents(chat.messages()), (QStringList{u"/btw first"_s, u"/btw second"_s, u"/btw third"_s}));

    // Rows keep the order they were started in, so index 1 is "second". The stop takes effect
    // later, hence the wait for two rows.
    chat.stopSideTask(chat.sideTasks().at(1).id);
    ASSERT_TRUE(testsupport::waitUntil([&] { return chat.sideTasks().size() == 2; }));
    EXPECT_EQ(chat.errorMessage(), u"Side task stopped."_s);
    EXPECT_EQ(chat.sideTasks().at(0).prompt, u"first"_s);
    EXPECT_EQ(chat.sideTasks().at(1).prompt, u"third"_s);
    // The record outlives the row: a stopped task is gone from sideTasks but still found in the
    // session, with its request as title.
    const auto stopped = std::find_if(session.tasks().cbegin(), session.tasks().cend(),
                                      [](const CodeSession::TaskRecord &task) { return task.title == u"second"_s; });
    ASSERT_NE(stopped, session.tasks().cend());
    EXPECT_EQ(stopped->status, Status::Stopped);

    // Two still run, so the limit of three has room for one again.
    chat.startSideTask(u"fourth"_s);
    EXPECT_EQ(chat.sideTasks().size(), 3);
    EXPECT_EQ(chat.messages().constLast().content, u"/btw fourth"_s);
}

// However the run ends, the answer (headed by the request) and its notices go to the conversation
// it was asked in, the row disappears and the conversation is saved.
TEST_F(ChatSideTasksTest, AnswerIsHeadedByTheRequestAndTheEndIsReported)
{
    const OpenRouterError failure(OpenRouterError::HttpError{502, u"Upstream down"_s});
    QList<ScriptedModelClient::Reply> budget;
    // Ten replies that use up ten steps: a tool call with text, eight calls without text for steps
    // 2 to 9, and a closing answer at step 10.
    budget.append(ScriptedModelClient::calls({{u"list_files"_s, u"{}"_s}}, u"Looking around."_s));
    for (int step = 2; step < 10; ++step)
        budget.append(ScriptedModelClient::calls({{u"list_files"_s, u"{}"_s}}));
    budget.append(ScriptedModelClient::answer(u"So far: nothing odd."_s));
    const QString header = u"↳ _/btw what changed?_\n\n"_s;

    // The expected messages leave out the request line itself, and an empty notice means no error
    // message at all.
    struct Row {
        const char *name;
        QList<ScriptedModelClient::Reply> replies;
        QStringList said;
        std::optional<QString> notice;
    };
    // Answers are trimmed before the header goes on, and one that is blank after trimming adds
    // neither a message nor a header. Text that comes with a tool call is shown without the
    // header, which belongs to the final answer alone.
    const QList<Row> rows{
        {"answered", {ScriptedModelClient::answer(u"  Only the README.  "_s)}, {header + u"Only the README."_s}, {}},
        {"blank answer", {ScriptedModelClient::answer(u" \n\t "_s)}, {}, {}},
        {"failed", {ScriptedModelClient::failure(failure)}, {}, u"Side task: "_s + failure.errorDescription()},
        {"step budget used up", budget, {u"Looking around."_s, header + u"So far: nothing odd."_s},
         u"Agent stopped after 10 steps. Send a follow-up to continue."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        client.replies = row.replies;
        ChatViewModel &chat = makeInCode();
        chat.startSideTask(u"what changed?"_s);
        ASSERT_TRUE(allEnded());

        QList<ChatMessage> said = chat.messages();
        ASSERT_FALSE(said.isEmpty());
        // The request line is taken off first, so that what remains can be compared with the row
        // and checked to come from the assistant.
        EXPECT_EQ(said.takeFirst().content, u"/btw what changed?"_s);
        EXPECT_EQ(contents(said), row.said);
        for (const auto &message : std::as_const(said)) {
            EXPECT_EQ(message.role, MessageRole::Assistant);
            EXPECT_EQ(message.respondingModel, chat.directModel());
        }
        EXPECT_EQ(chat.errorMessage(), row.notice);
        // Compares whole messages, not just their text, so the saved copy must match in role and
        // model too.
        EXPECT_EQ(storedMessages(*chat.currentConversationID()), chat.messages());
        // The agent was told what kind of request this is, with the history before it.
        EXPECT_TRUE(systemOf(client.bodies.at(0)).contains(u"This is a side request (/btw)"_s));
        // The prompt is the bare request without /btw. The chat was empty before it, so the
        // history must be empty as well and not repeat the request.
        EXPECT_EQ(promptOf(client.bodies.at(0)), u"what changed?"_s);
        EXPECT_TRUE(historyOf(client.bodies.at(0)).isEmpty());
        // Index 0 must be the first request of the next row, not one left from this row.
        client.bodies.clear();
    }
}

// The side task belongs to the chat it was asked in: a new chat is saved first, and opening another
// conversation stops it quietly, leaving the request where it was typed.
TEST_F(ChatSideTasksTest, NewChatIsSavedFirstAndOpeningAnotherStopsItQuietly)
{
    // Keeps the task running until the switch to the other conversation stops it.
    client.delay = std::chrono::hours(1);
    client.replies = {ScriptedModelClient::answer(u"never shown"_s)};
    const Conversation other = stored({said(u"elsewhere"_s)});
    ChatViewModel &chat = makeInCode();

    chat.startSideTask(u"is the build green?"_s);
    // A fresh chat gets its id and its first save when the task starts, not when the answer comes;
    // here the answer never does.
    ASSERT_TRUE(chat.currentConversationID());
    const QUuid asked = *chat.currentConversationID();
    EXPECT_EQ(contents(storedMessages(asked)), QStringList{u"/btw is the build green?"_s});

    chat.select(other.id);
    ASSERT_TRUE(allEnded());
    // Stopping by switching away sets no error message, unlike stopSideTask, which reports that
    // the side task was stopped.
    EXPECT_FALSE(chat.errorMessage());
    EXPECT_EQ(session.tasks().constLast().status, Status::Stopped);
    EXPECT_EQ(contents(storedMessages(asked)), QStringList{u"/btw is the build green?"_s});
    EXPECT_EQ(contents(chat.messages()), QStringList{u"elsewhere"_s});
}

TEST_F(ChatSideTasksTest, LocalToolsAndUndoHistoryOnlyWithToolsOn)
{
    struct Row {
        const char *name;
        AppMode mode;
        bool toolsOn;
    };
    const Row rows[] = {
        {"code", AppMode::Code, true},
        {"chat without Voduzo", AppMode::Chat, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        client.bodies.clear();
        // Both rows share the project folder, so each writes a file of its own; otherwise the file
        // from the first row would hide a missing refusal in the second.
        const QString file = QString::fromLatin1(row.mode == AppMode::Code ? "code.txt" : "chat.txt");
        // The model asks to write in both rows. Only where tools are on may the call change the
        // disk.
        client.replies = {writes(file), ScriptedModelClient::answer(u"Done."_s)};
        ChatViewModel &chat = make();
        chat.setMode(row.mode);
        ASSERT_EQ(chat.toolsEnabled(), row.toolsOn);

        chat.startSideTask(u"write the file"_s);
        ASSERT_TRUE(allEnded());

        EXPECT_EQ(toolsOf(client.bodies.at(0)).contains(u"write_file"_s), row.toolsOn);
        EXPECT_EQ(QFile::exists(project + u'/' + file), row.toolsOn);
        // With tools on, the write leaves one checkpoint titled with the request; without them
        // there is nothing to undo. The task still ends as Done in both rows.
        const auto checkpoints = undo.checkpoints(chat.currentConversationID());
        ASSERT_EQ(checkpoints.size(), row.toolsOn ? 1 : 0);
        if (row.toolsOn) {
            EXPECT_EQ(checkpoints.at(0).title, u"write the file"_s);
        }
        EXPECT_EQ(session.tasks().constLast().title, u"write the file"_s);
        EXPECT_EQ(session.tasks().constLast().status, Status::Done);
    }
}

// Deleting a conversation, or a terminal chat, ends the runs beside the main one that write into
// it, instead of leaving them to write into a chat that is gone.
TEST_F(ChatSideTasksTest, DeletingTheConversationStopsWhatWritesIntoIt)
{
    client.delay = std::chrono::hours(1);
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "a terminal chat" : "a conversation");
        // One late reply for the side task and one for the always-on run.
        client.replies = {ScriptedModelClient::answer(u"late"_s), ScriptedModelClient::answer(u"late"_s)};
        ChatViewModel &chat = makeInCode();
        std::optional<TerminalChat> opened;
        if (terminal) {
            opened = terminalChat();
            chat.select(opened->id);
        }
        // The session keeps its records from the first pass, so the second starts at two and waits
        // for four.
        const qsizetype before = session.tasks().size();
        chat.startSideTask(u"a side question"_s);
        chat.toggleAlwaysOn(u"keep at it"_s);
        const QUuid conversation = *chat.currentConversationID();
        // Both runs must have a record before the deletion, or it would not be tested against two
        // live runs.
        ASSERT_TRUE(testsupport::waitUntil([&] { return session.tasks().size() == before + 2; }));

        if (opened)
            chat.deleteTerminalChat(TerminalChatStore::Entry::of(*opened));
        else
            chat.deleteConversation(conversation);

        // Always-on is off as soon as the deletion returns, while the side task and the records
        // need a wait.
        EXPECT_FALSE(chat.alwaysOn());
        ASSERT_TRUE(allEnded());
        ASSERT_TRUE(testsupport::waitUntil([&] { return session.tasks().constLast().finished.has_value(); }));
        for (const auto &task : session.tasks())
            EXPECT_EQ(task.status, Status::Stopped) << task.title.toStdString();
        // Both stores are asked in both passes, so a late write that brought the chat back under
        // the same id would show up in either one.
        EXPECT_FALSE(otherStore().conversation(conversation));
        EXPECT_FALSE(terminalChats.chat(conversation));
        EXPECT_TRUE(chat.messages().isEmpty());
    }
}

} // namespace
