/*
 * Sends typed lines through ChatViewModel with a scripted model client in place of a real model,
 * then works out which path each request took from the evidence it leaves. That evidence is the
 * request bodies in client.bodies, the task records in session, the undo checkpoints and the
 * stored conversation. Each test queues client.replies before sending, because every model turn
 * takes its answer from there, and reads the results once the chat has stopped loading. Tests that
 * loop over rows share one client and one session, so they reset the replies, and where needed the
 * recorded bodies, for each row.
 */
#include "RunsBesideFixture.h"

#include "agents/MixOrchestrator.h"
#include "code/CodeMemory.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// Builds the same nesting that toolNames() reads back, with the name under "function", so a tool
// handed to the connectors can be found by name in the request.
QJsonObject schema(const QString &name)
{
    return QJsonObject{{u"type"_s, u"function"_s},
                       {u"function"_s, QJsonObject{{u"name"_s, name}, {u"parameters"_s, QJsonObject{}}}}};
}

// Which branch a request took, read from the calls the model saw.
class ChatRequestRunTest : public RunsBesideFixture
{
protected:
    // The memory file has to exist before a request is built, since the tests look for its one
    // sentence in the system prompt. Only the code mode row expects to find it there.
    ChatRequestRunTest()
    {
        codeSettings.setSandbox(SandboxMode::Auto);
        QFile memory(CodeMemory::projectURL(project));
        // If the file can't be opened nothing is written, and the failure surfaces later as a
        // missing sentence in the code mode row. The text reaches the disk when the QFile closes
        // at the end of the constructor.
        if (memory.open(QIODevice::WriteOnly))
            memory.write("Always use tabs.");
    }

    // Returns once loading has ended, so the caller can read results straight away. A fatal
    // assertion leaves only this helper, not the test that called it, so after a timeout the
    // caller's own checks still run.
    void send(ChatViewModel &chat, const QString &text)
    {
        chat.setInputText(text);
        chat.sendMessage();
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    }

    // The turn is a zero-based index into the recorded requests and must exist, which is why
    // callers assert on the size of client.bodies first. A request without a "tools" key gives an
    // empty list, so a contains() check is simply false.
    QStringList toolNames(int turn = 0) const
    {
        QStringList names;
        const QJsonArray tools = client.bodies.at(turn).value(u"tools"_s).toArray();
        for (const QJsonValue &tool : tools)
            names.append(tool[u"function"_s][u"name"_s].toString());
        return names;
    }

    // Takes the first message of the request by position, without checking its role.
    QString systemPrompt(int turn = 0) const
    {
        return client.bodies.at(turn).value(u"messages"_s).toArray().at(0)[u"content"_s].toString();
    }

    // Reads whatever message comes last. That is the user's prompt in the first request of a run;
    // a later turn of an agent run has more messages after the prompt. The list must not be empty,
    // as the index would then be -1.
    QString lastUserText(int turn = 0) const
    {
        const QJsonArray messages = client.bodies.at(turn).value(u"messages"_s).toArray();
        return messages.at(messages.size() - 1)[u"content"_s].toString();
    }
};

// The agent branches: the scope, the undo checkpoint, the project memory and the model of each.
TEST_F(ChatRequestRunTest, RequestsWithToolsOrConnectorsRunTheAgent)
{
    // The fields up to selected set the chat up, and the rest are expectations. connectorTools
    // serves as both: it decides whether connector tools are installed and whether run_tool must
    // show up in the request.
    struct Row {
        const char *name;
        AppMode mode;
        bool voduzo;
        bool connectorTools;
        AIModel selected;
        bool localTools;
        bool checkpoint;
        bool memory;
        AIModel agentModel;
    };
    // Checkpoints go with the local tools, while the project memory goes with code mode alone. A
    // concrete model is used as selected, but Mix has to be resolved to one model for an agent
    // run, here ClaudeSonnet5.
    const QList<Row> rows{
        {"code mode", AppMode::Code, false, false, AIModel::GptOSS120B, true, true, true, AIModel::GptOSS120B},
        {"chat with Voduzo", AppMode::Chat, true, false, AIModel::GptOSS120B, true, true, false, AIModel::GptOSS120B},
        {"connectors only", AppMode::Chat, false, true, AIModel::Mix, false, false, false, AIModel::ClaudeSonnet5},
        {"Vor with Voduzo", AppMode::Chat, true, false, AIModel::Mix, true, true, false, AIModel::ClaudeSonnet5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = make();
        chat.setMode(row.mode);
        chat.setVoduzoChosen(row.voduzo);
        chat.setSelectedModel(row.selected);
        // Replaced in every row, with an empty array where no connectors are wanted, so the tools
        // of the third row don't carry over into the fourth.
        connectors.replaceTools(row.connectorTools ? QJsonArray{schema(u"find_tools"_s), schema(u"run_tool"_s)}
                                                   : QJsonArray{});
        // Makes index 0 below mean this row's first request, not the first one of the whole test.
        client.bodies.clear();
        // Gives each row a file of its own: "code mode" becomes code-mode.txt. No row then writes
        // over a file that an earlier one made.
        const QString file = QString::fromLatin1(row.name).replace(u' ', u'-') + u".txt"_s;
        // One tool call with text beside it, then a final answer, so a complete run makes exactly
        // two requests. The connectors-only row gets the same write_file call although that tool
        // wasn't offered, and still has to reach the second reply and end as Done.
        client.replies = {ScriptedModelClient::calls({{u"write_file"_s, writeCall(file)}}, u"Writing it."_s),
                          ScriptedModelClient::answer(u"  Done.  "_s)};

        send(chat, u"make the file"_s);

        ASSERT_EQ(client.bodies.size(), 2);
        // Plain chat requests are recorded in client.chats, so an empty list shows that the
        // request did not go that way.
        EXPECT_TRUE(client.chats.isEmpty());
        EXPECT_EQ(toolNames().contains(u"write_file"_s), row.localTools);
        EXPECT_EQ(toolNames().contains(u"run_tool"_s), row.connectorTools);
        EXPECT_EQ(systemPrompt().contains(u"Always use tabs."_s), row.memory);
        EXPECT_EQ(client.bodies.at(0).value(u"model"_s).toString(), rawValue(row.agentModel));
        EXPECT_EQ(lastUserText(), u"make the file"_s);
        // The session outlives a row, so the newest record is the one this row made.
        EXPECT_EQ(session.tasks().constLast().title, u"make the file"_s);
        EXPECT_EQ(session.tasks().constLast().status, CodeSession::TaskRecord::Status::Done);
        // Looked up by conversation, which keeps the checkpoints of other rows out of the count.
        EXPECT_EQ(undo.checkpoints(chat.currentConversationID()).size(), row.checkpoint ? 1 : 0);
        // The text beside the tool call, then the trimmed answer, both saved.
        QStringList contents;
        for (const ChatMessage &message : chat.messages())
            contents.append(message.content);
        EXPECT_EQ(contents, (QStringList{u"make the file"_s, u"Writing it."_s, u"Done."_s}));
        EXPECT_EQ(chat.messages().constLast().respondingModel, row.agentModel);
        // Read through otherStore() and not from the chat, so it counts stored messages: the
        // prompt, the text beside the tool call and the answer.
        EXPECT_EQ(otherStore().conversation(*chat.currentConversationID())->messages.size(), 3);
    }
}

// Without tools, Mix splits the request into tasks, runs each one and combines the outputs into
// one reply. The reply has a single author field, which goes to the model whose task wrote the
// most.
TEST_F(ChatRequestRunTest, VorWithoutToolsCreditsTheLongestTask)
{
    ChatViewModel &chat = make();
    chat.setSelectedModel(AIModel::Mix);
    // The adjacent literals join into one JSON text before the _s suffix applies. It plans two
    // tasks of different kinds, so that the credited model can tell them apart.
    const QString plan =
        uR"({"tasks":[{"title":"Draft","prompt":"Draft it","kind":"writing","tier":"standard"},)"
        uR"({"title":"Code","prompt":"Code it","kind":"code","tier":"standard"}]})"_s;
    client.replies = {ScriptedModelClient::answer(plan), ScriptedModelClient::answer(u"short"_s),
                      ScriptedModelClient::answer(u"a much longer output"_s),
                      ScriptedModelClient::answer(u"\n Combined. \n"_s)};
    send(chat, u"write and code"_s);

    // One request for the plan, two for the tasks and one to combine them.
    EXPECT_EQ(client.bodies.size(), 4);
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(1).content, u"Combined."_s);
    // The writing task returned "short", 5 characters, and the code task "a much longer output",
    // 20 characters, so the code model gets the credit.
    EXPECT_EQ(chat.messages().at(1).respondingModel,
              MixOrchestrator::modelFor(ModelClass::Standard, MixOrchestrator::Kind::Code));

    // An answer of blanks adds nothing.
    client.replies = {ScriptedModelClient::answer(
                          uR"({"tasks":[{"title":"A","prompt":"A","kind":"quick","tier":"free"}]})"_s),
                      ScriptedModelClient::answer(u"  "_s)};
    send(chat, u"again"_s);
    // The two earlier messages plus the new question make three. The plan had a single task, so
    // its output is used without a combining request, and two replies are enough.
    EXPECT_EQ(chat.messages().size(), 3);
    EXPECT_FALSE(chat.errorMessage().has_value());
}

// Own, connector and /simplify commands with text run the agent with their options; the record
// and checkpoint are titled by the shown line.
TEST_F(ChatRequestRunTest, CommandsWithOptionsRunTheAgentUnderTheirInstructions)
{
    CustomCommand tidy;
    tidy.name = u"tidy"_s;
    tidy.summary = u"Tidy up"_s;
    tidy.instructions = u"Remove dead code."_s;
    // Lets "/tidy" be sent with nothing after it, which the first row relies on.
    tidy.needsArgument = false;
    // Saved before the loop, because the typed line is matched against the known commands when it
    // is sent. The connector below is set up early for the same reason.
    customCommands.save(tidy);
    connectors.setConnectors({Connector{.slug = u"slack"_s, .name = u"Slack"_s, .connected = true}});
    // One typed line ends up in three places: shown is the chat message and the record's title,
    // prompt is what the model gets as the user's text, and inSystemPrompt is a passage its
    // instructions must contain.
    struct Row {
        const char *name;
        QString typed;
        QString shown;
        QString prompt;
        QString inSystemPrompt;
    };
    // "/tidy src/" is split so that "src/" becomes the prompt and the command's instructions move
    // to the system prompt. With no text after the command, "Run /tidy." fills the prompt, so the
    // model still gets a user message.
    const QList<Row> rows{
        {"own command alone", u"/tidy"_s, u"/tidy"_s, u"Run /tidy."_s,
         u"The user ran their own command /tidy (“Tidy up”). Do what it describes, applied to what they typed after "
         "it:\n\nRemove dead code."_s},
        {"own command with text", u"/tidy src/"_s, u"/tidy src/"_s, u"src/"_s, u"Remove dead code."_s},
        {"connector with text", u"/slack post hi"_s, u"/slack post hi"_s, u"post hi"_s, u"Slack"_s},
        {"simplify with text", u"/simplify fix the build"_s, u"/simplify fix the build"_s, u"fix the build"_s,
         ChatViewModel::plainEnglishRule()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = make();
        chat.setMode(AppMode::Code);
        client.bodies.clear();
        // Both replies are the same, so the check on the last message holds whether a run takes
        // one of them or both.
        client.replies = {ScriptedModelClient::answer(u"ok"_s), ScriptedModelClient::answer(u"ok"_s)};

        send(chat, row.typed);

        ASSERT_FALSE(client.bodies.isEmpty());
        EXPECT_EQ(chat.messages().constLast().content, u"ok"_s);
        EXPECT_EQ(chat.messages().at(0).content, row.shown);
        EXPECT_EQ(lastUserText(), row.prompt);
        EXPECT_TRUE(systemPrompt().contains(row.inSystemPrompt));
        EXPECT_TRUE(toolNames().contains(u"write_file"_s));
        EXPECT_EQ(session.tasks().constLast().title, row.shown);
    }
    // The last row compares the prompt with this function's own result and would pass with any
    // wording, even none. The fixed length makes a change to the text show up here.
    EXPECT_EQ(ChatViewModel::plainEnglishRule().size(), 447);
}

// The budget is ten model turns. Using up the last one leaves a notice even when that turn brought
// an answer, and the answer is kept as well.
TEST_F(ChatRequestRunTest, ReachingTheStepBudgetSaysSo)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    QList<ScriptedModelClient::Reply> replies;
    // Runs for steps 1 to 9, so nine replies ask for a tool and the answer appended after the loop
    // is the tenth.
    for (int step = 1; step < 10; ++step)
        replies.append(ScriptedModelClient::calls({{u"list_files"_s, u"{}"_s}}));
    replies.append(ScriptedModelClient::answer(u"Partly there."_s));
    client.replies = replies;

    send(chat, u"explore"_s);

    EXPECT_EQ(chat.messages().constLast().content, u"Partly there."_s);
    EXPECT_EQ(chat.errorMessage(), u"Agent stopped after 10 steps. Send a follow-up to continue."_s);
}

// A stop during the second step has to keep what the first step said, drop the reply still on its
// way, and leave no running task behind.
TEST_F(ChatRequestRunTest, StoppingAnAgentRunClosesItsRecordAsStopped)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    client.replies = {ScriptedModelClient::calls({{u"list_files"_s, u"{}"_s}}, u"Looking."_s),
                      ScriptedModelClient::answer(u"never"_s)};
    // Called before a reply is handed over. At turn 2 the tool call and its text "Looking." have
    // been handled and "never" is still to come, so the stop lands between two steps.
    client.beforeAnswer = [&chat](int turn) {
        if (turn == 2)
            chat.stopRun();
    };
    send(chat, u"explore"_s);

    EXPECT_EQ(chat.errorMessage(), u"Stopped."_s);
    EXPECT_EQ(session.tasks().constLast().status, CodeSession::TaskRecord::Status::Stopped);
    EXPECT_EQ(chat.runningTask(), std::nullopt);
    const auto saved = otherStore().conversation(*chat.currentConversationID());
    ASSERT_TRUE(saved.has_value());
    // The prompt and "Looking."; a third message would mean that the reply after the stop was
    // still saved.
    ASSERT_EQ(saved->messages.size(), 2);
    EXPECT_EQ(saved->messages.at(1).content, u"Looking."_s);
}

// Leaving a conversation while its run is in the middle: what the agent said so far stays with it.
TEST_F(ChatRequestRunTest, LeavingMidRunKeepsTheInBetweenTextInTheRunsConversation)
{
    const Conversation elsewhere = stored({ChatMessage(MessageRole::User, u"older question"_s)}, u"Older"_s);
    // Both ways of leaving are held as functions, so the same run is checked for each. The second
    // captures elsewhere by reference, which is fine because it lives as long as the test.
    const QList<std::pair<const char *, std::function<void(ChatViewModel &)>>> rows{
        {"new chat", [](ChatViewModel &chat) { chat.newChat(); }},
        {"another conversation", [&elsewhere](ChatViewModel &chat) { chat.select(elsewhere.id); }},
    };
    for (const auto &[name, leave] : rows) {
        SCOPED_TRACE(name);
        ChatViewModel &chat = make();
        chat.setMode(AppMode::Code);
        client.replies = {ScriptedModelClient::calls({{u"list_files"_s, u"{}"_s}}, u"Looking."_s),
                          ScriptedModelClient::answer(u"never"_s)};
        std::optional<QUuid> runConversation;
        int calls = 0;
        // Left while the model works on the step after the tool call.
        client.beforeAnswer = [&chat, &runConversation, &leave, &calls](int) {
            // Counts the calls of this row itself, so the condition doesn't depend on how the
            // client numbers turns from one row to the next.
            if (++calls != 2)
                return;
            // Has to be noted before leave(), which changes the current conversation; afterwards
            // the chat no longer tells which one the run belonged to.
            runConversation = chat.currentConversationID();
            leave(chat);
        };
        chat.setInputText(u"explore"_s);
        chat.sendMessage();
        // Waits for the running task as well as for loading, where send() looks at loading alone.
        // The run must have wound up before the stored conversation is read.
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.runningTask() && !chat.isLoading(); }));

        ASSERT_TRUE(runConversation.has_value());
        const auto saved = otherStore().conversation(*runConversation);
        ASSERT_TRUE(saved.has_value());
        QStringList contents;
        for (const ChatMessage &message : saved->messages)
            contents.append(message.content);
        EXPECT_EQ(contents, (QStringList{u"explore"_s, u"Looking."_s}));
        // Still only its own question, so nothing from the run was written to the conversation the
        // user moved to.
        EXPECT_EQ(otherStore().conversation(elsewhere.id)->messages.size(), 1);
    }
}

// In a terminal chat the run's texts on the way reach the chat's file as they are shown, after
// its prompt and before its answer; leaving mid-run keeps what was said.
TEST_F(ChatRequestRunTest, ARunInATerminalChatWritesItsInBetweenTextsToTheFile)
{
    const QList<std::pair<const char *, bool>> rows{{"stays to the end", false}, {"leaves mid-run", true}};
    for (const auto &[name, leaves] : rows) {
        SCOPED_TRACE(name);
        const TerminalChat terminal = terminalChat();
        ChatViewModel &chat = make();
        chat.setMode(AppMode::Code);
        chat.select(terminal.id);
        client.replies = {ScriptedModelClient::calls({{u"list_files"_s, u"{}"_s}}, u"Looking."_s),
                          ScriptedModelClient::answer(u"Found nothing odd."_s)};
        int calls = 0;
        // Copies the flag under its own name, while chat and calls are captured by reference and
        // must outlive the run; the wait below makes sure of that.
        client.beforeAnswer = [&chat, &calls, leaves = leaves](int) {
            if (++calls == 2 && leaves)
                chat.newChat();
        };
        chat.setInputText(u"explore"_s);
        chat.sendMessage();
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.runningTask() && !chat.isLoading(); }));

        QStringList turns;
        // An unknown chat gives an empty list and a failed comparison instead of a crash.
        // value_or() returns a copy, and the loop keeps that copy alive while it walks the turns.
        for (const TerminalChat::Turn &turn : terminalChats.chat(terminal.id).value_or(TerminalChat()).turns)
            turns.append(turn.role + u": "_s + turn.content.section(u'\n', 0, 0));
        // The first turn was in the file before the run. Only the first line of each turn is
        // compared, so further lines in a turn don't matter here.
        QStringList expected{u"user: hello from the terminal"_s, u"user: explore"_s, u"assistant: Looking."_s};
        if (!leaves)
            expected.append(u"assistant: Found nothing odd."_s);
        EXPECT_EQ(turns, expected);
    }
}

// /plan makes one model request and holds the answer as a pending plan. The request kept with it
// has lost the command word, while the chat message shows the line as typed.
TEST_F(ChatRequestRunTest, APlanRequestDraftsAPlanWithoutTheAgent)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    client.replies = {ScriptedModelClient::answer(u"1. Add the menu."_s)};
    send(chat, u"/plan add a menu"_s);

    ASSERT_TRUE(chat.pendingPlan().has_value());
    EXPECT_EQ(chat.pendingPlan()->request, u"add a menu"_s);
    EXPECT_EQ(chat.messages().at(0).content, u"/plan add a menu"_s);
    EXPECT_EQ(chat.messages().constLast().content, u"1. Add the menu."_s);
    // An agent run would have left a record, as the other tests in code mode show.
    EXPECT_TRUE(session.tasks().isEmpty());
}

} // namespace
