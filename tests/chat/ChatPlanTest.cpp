/*
 * Follows a plan from its draft to approval or discard. Drafting runs as a task that asks the
 * model without tools, posts the reply and keeps it as the pending plan, both in the chat and in
 * the stored conversation. approvePlan() takes the pending plan and starts an agent run with it,
 * while rejectPlan() drops it and posts a line. Drafts are therefore checked in client.chats and
 * agent turns in client.bodies. A draft must have ended before it is approved, because approval
 * does nothing while a run goes on.
 */
#include "ChatFixture.h"

#include "access/OpenRouterError.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;
using Status = CodeSession::TaskRecord::Status;

namespace {

// Spelled out in full so that a change to the draft prompt has to be made here as well. The user's
// request follows directly after the last space.
const QString planPromptFor = u"Draft an implementation plan for the request below. Do NOT use any tools and do NOT "
                              "change anything yet — this is for approval first.\n"
                              "\n"
                              "Reply with:\n"
                              "1. A one-sentence summary of what you will do.\n"
                              "2. A numbered list of concrete steps, naming the files you expect to touch.\n"
                              "3. Anything risky or ambiguous the user should know before approving.\n"
                              "\n"
                              "Request: "_s;

class ChatPlanTest : public ChatFixture
{
protected:
    // Runs "/plan <request>" as the main run and waits for its end.
    void plan(ChatViewModel &chat, const QString &request)
    {
        // The typed line, with its "/plan ", is what the conversation shows; the draft gets the
        // bare request. The request is copied into the callback, and the history is read when the
        // callback runs, not before.
        chat.runTask(u"/plan "_s + request, false, [&chat, request](CancellationToken token) {
            return chat.draftPlan(request, chat.modelHistory(), token);
        });
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    }

    void awaitRunEnd(ChatViewModel &chat)
    {
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    }

    // The tool names offered in the agent's first turn.
    QStringList offeredTools() const
    {
        QStringList names;
        // Index 0 is the first agent turn since the client was made or cleared, so this suits
        // tests with a single approved run.
        for (const QJsonValue &tool : client.bodies.at(0).value(u"tools"_s).toArray())
            names.append(tool[u"function"_s][u"name"_s].toString());
        return names;
    }

    QString agentRequest() const
    {
        const QJsonArray messages = client.bodies.at(0).value(u"messages"_s).toArray();
        // The instruction comes last, after whatever history is sent along, so the position does
        // not depend on the length of the conversation.
        return messages.last().toObject().value(u"content"_s).toString();
    }
};

TEST_F(ChatPlanTest, DraftAsksWithoutToolsAndKeepsThePlanPending)
{
    // An empty reply is handled like any other: it is posted and becomes the pending plan.
    for (const QString &reply : {u"1. Add README.md\n"_s, QString()}) {
        SCOPED_TRACE(reply.toStdString());
        client.chats.clear();
        ChatViewModel &chat = make();
        chat.setSelectedModel(AIModel::ClaudeSonnet5);
        client.replies = {ScriptedModelClient::answer(reply)};
        plan(chat, u"add a readme"_s);

        ASSERT_EQ(client.chats.size(), 1);
        EXPECT_EQ(client.chats[0].first, AIModel::ClaudeSonnet5);
        const QList<ChatMessage> &sent = client.chats[0].second;
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last().content, planPromptFor + u"add a readme"_s);
        EXPECT_TRUE(client.bodies.isEmpty()); // no turn with tool schemas

        ASSERT_EQ(chat.messages().size(), 2);
        EXPECT_EQ(chat.messages()[1].content, reply);
        EXPECT_EQ(chat.messages()[1].respondingModel, AIModel::ClaudeSonnet5);
        // The plan keeps the request without "/plan " and the reply untrimmed, including its final
        // line break.
        EXPECT_EQ(chat.pendingPlan(), (PendingPlan{u"add a readme"_s, reply}));
        const auto stored = chat.store().conversation(*chat.currentConversationID());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->pendingPlan, chat.pendingPlan());
    }
}

TEST_F(ChatPlanTest, PlanForAConversationLeftBehindIsStoredThereButNotPending)
{
    ChatViewModel &chat = make();
    const Conversation origin = stored({said(u"earlier"_s)}, u"Origin"_s);
    const Conversation other = stored({said(u"elsewhere"_s)}, u"Other"_s);
    chat.select(origin.id);
    // An empty run, there only to make Origin the conversation of the latest run. The draft below
    // is called directly after the switch and still has to land in Origin.
    chat.runTask(u"/plan tidy up"_s, false, [](CancellationToken) -> QCoro::Task<> { co_return; });
    awaitRunEnd(chat);
    chat.select(other.id);

    client.replies = {ScriptedModelClient::answer(u"1. Tidy."_s)};
    const auto drafted = testsupport::awaitTask(chat.draftPlan(u"tidy up"_s, {}, {}));
    ASSERT_TRUE(drafted.ok());
    // Neither conversation gets a pending plan: the reply is kept as a message in Origin, but
    // there is nothing to approve.
    EXPECT_EQ(chat.pendingPlan(), std::nullopt);
    EXPECT_EQ(chat.messages().size(), 1);
    const auto first = chat.store().conversation(origin.id);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->messages.last().content, u"1. Tidy."_s);
    EXPECT_EQ(first->pendingPlan, std::nullopt);
}

TEST_F(ChatPlanTest, FailedDraftLeavesAnOlderPlanAlone)
{
    ChatViewModel &chat = make();
    const OpenRouterError failure(OpenRouterError::HttpError{500, u"Server down"_s});
    // The first draft succeeds and the second fails, so the pending plan must still pair "first"
    // with "old plan", not with the newer request.
    client.replies = {ScriptedModelClient::answer(u"old plan"_s), ScriptedModelClient::failure(failure)};
    plan(chat, u"first"_s);
    plan(chat, u"second"_s);
    EXPECT_EQ(chat.pendingPlan(), (PendingPlan{u"first"_s, u"old plan"_s}));
    EXPECT_EQ(chat.errorMessage(), failure.errorDescription());
    // The line of the failed command stays, with no reply after it.
    EXPECT_EQ(chat.messages().last().content, u"/plan second"_s);
}

// Chat mode with Voduzo off: the approved plan runs on the connector tools only, with no undo
// checkpoint; the record is closed as done and the answer is posted trimmed.
TEST_F(ChatPlanTest, ApprovalWithToolsOffRunsConnectorsOnlyWithoutACheckpoint)
{
    ChatViewModel &chat = make();
    // Replies are used in order: the first serves the draft, the second the approved run.
    client.replies = {ScriptedModelClient::answer(u"1. Step one.\n2. Step two."_s),
                      ScriptedModelClient::answer(u"  All done.\n"_s)};
    plan(chat, u"rename the project"_s);
    ASSERT_FALSE(chat.toolsEnabled());

    chat.approvePlan();
    // Checked before waiting: the plan is taken at once, so a second approval would find nothing
    // to run.
    EXPECT_EQ(chat.pendingPlan(), std::nullopt);
    awaitRunEnd(chat);

    EXPECT_EQ(agentRequest(), u"The user approved this plan. Carry it out now, step by step, using your tools. Do not "
                              "re-plan.\n\nOriginal request: rename the project\n\nApproved plan:\n1. Step one.\n2. "
                              "Step two."_s);
    const QStringList tools = offeredTools();
    EXPECT_FALSE(tools.contains(u"read_file"_s));
    EXPECT_FALSE(tools.contains(u"write_file"_s));
    EXPECT_TRUE(undo.checkpoints(chat.currentConversationID()).isEmpty());
    ASSERT_FALSE(session.tasks().isEmpty());
    EXPECT_EQ(session.tasks().constLast().title, u"rename the project"_s);
    EXPECT_EQ(session.tasks().constLast().status, Status::Done);

    const QList<ChatMessage> &messages = chat.messages();
    // The /plan line, the plan, the approval and the answer.
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[2].role, MessageRole::User);
    EXPECT_EQ(messages[2].content, u"Approved — go ahead."_s);
    EXPECT_FALSE(messages[2].isLocal);
    EXPECT_EQ(messages[3].content, u"All done."_s);
    EXPECT_EQ(messages[3].respondingModel, chat.directModel());
    EXPECT_FALSE(chat.runningTask());
    const auto stored = chat.store().conversation(*chat.currentConversationID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->messages.size(), 4);
}

TEST_F(ChatPlanTest, ApprovedRunInCodeModeUsesTheLocalToolsAndACheckpoint)
{
    ChatViewModel &chat = make();
    // Local tools need a chosen folder and Code mode here; the assertion below stops the test
    // early if the setup did not switch them on.
    const QString project = home.file(u"project"_s);
    QDir().mkpath(project);
    workspace.choose(project);
    codeSettings.setSandbox(SandboxMode::Auto);
    chat.setMode(AppMode::Code);
    ASSERT_TRUE(chat.toolsEnabled());
    // A tool call carries its arguments as JSON text, so the object is turned into a compact
    // string below.
    const QJsonObject write{{u"path"_s, u"notes.txt"_s}, {u"content"_s, u"new text"_s}};
    client.replies = {ScriptedModelClient::answer(u"the plan"_s),
                      ScriptedModelClient::calls(
                          {{u"write_file"_s, QString::fromUtf8(QJsonDocument(write).toJson(QJsonDocument::Compact))}}),
                      ScriptedModelClient::answer(u"   "_s)};
    plan(chat, u"refactor"_s);
    chat.approvePlan();
    awaitRunEnd(chat);

    EXPECT_TRUE(offeredTools().contains(u"read_file"_s));
    // One approved run gives one checkpoint, titled with the request, and the single write_file
    // call puts one file into it.
    const QList<TaskCheckpoint> checkpoints = undo.checkpoints(chat.currentConversationID());
    ASSERT_EQ(checkpoints.size(), 1);
    EXPECT_EQ(checkpoints[0].title, u"refactor"_s);
    EXPECT_TRUE(checkpoints[0].isFinished);
    EXPECT_EQ(checkpoints[0].files.size(), 1);
    // An answer of white space only posts nothing after the approval line.
    EXPECT_EQ(chat.messages().last().content, u"Approved — go ahead."_s);
    EXPECT_EQ(session.tasks().constLast().status, Status::Done);
}

TEST_F(ChatPlanTest, ApprovalEndsWithStopOrStepLimitNotices)
{
    ChatViewModel &chat = make();
    client.replies = {ScriptedModelClient::answer(u"plan A"_s)};
    plan(chat, u"a"_s);
    client.replies.clear();
    // The limit is 10 steps, and each reply uses up one of them. A call to an unknown tool does
    // not end the run, so the tenth step reaches the limit, and "working" is the last text posted.
    for (int i = 0; i < 10; ++i)
        client.replies.append(ScriptedModelClient::calls({{u"no_such_tool"_s, u"{}"_s}}, u"working"_s));
    chat.approvePlan();
    awaitRunEnd(chat);
    EXPECT_EQ(chat.errorMessage(), u"Agent stopped after 10 steps. Send a follow-up to continue."_s);
    EXPECT_EQ(chat.messages().last().content, u"working"_s);

    client.replies = {ScriptedModelClient::answer(u"plan B"_s), ScriptedModelClient::answer(u"never read"_s)};
    plan(chat, u"b"_s);
    // Installed after the draft, which it would otherwise stop as well. It stops the run before
    // the queued answer is handed over, so that text is not posted.
    client.beforeAnswer = [&chat](int) { chat.stopRun(); };
    chat.approvePlan();
    awaitRunEnd(chat);
    EXPECT_EQ(chat.errorMessage(), u"Stopped."_s);
    EXPECT_EQ(session.tasks().constLast().status, Status::Stopped);
    EXPECT_EQ(chat.messages().last().content, u"Approved — go ahead."_s);
}

TEST_F(ChatPlanTest, ApprovalWaitsWhileARunGoesOnAndDiscardAnswersAtOnce)
{
    ChatViewModel &chat = make();
    chat.approvePlan(); // nothing pending
    EXPECT_TRUE(chat.messages().isEmpty());

    client.replies = {ScriptedModelClient::answer(u"the plan"_s)};
    plan(chat, u"a"_s);
    // Set after the draft has ended, since it would hold that up too.
    client.delay = std::chrono::hours(1);
    // Keeps the chat loading until the token is cancelled, which gives approvePlan() a run to wait
    // behind.
    chat.runTask(u"busy"_s, false, [](CancellationToken token) { return sleepFor(std::chrono::hours(1), token); });
    chat.approvePlan();
    // The approval is not queued or half done: the plan stays pending and no approval line appears
    // after "busy".
    EXPECT_TRUE(chat.pendingPlan());
    EXPECT_EQ(chat.messages().last().content, u"busy"_s);

    chat.setSelectedModel(AIModel::Mix);
    // Unlike approval, a discard needs no model, so it works at once while the other run goes on.
    // The line still carries the selected model, and is not local.
    chat.rejectPlan();
    EXPECT_EQ(chat.pendingPlan(), std::nullopt);
    const ChatMessage &line = chat.messages().last();
    EXPECT_EQ(line.content, u"Plan discarded. Tell me what to change and I'll draft another."_s);
    EXPECT_EQ(line.role, MessageRole::Assistant);
    EXPECT_EQ(line.respondingModel, AIModel::Mix);
    EXPECT_FALSE(line.isLocal);
    // The sleeping task would last an hour, so it has to be stopped before the wait.
    chat.stopRun();
    awaitRunEnd(chat);
    const auto stored = chat.store().conversation(*chat.currentConversationID());
    ASSERT_TRUE(stored);
    // The discard has to reach the store too, or the plan would be pending again once the
    // conversation is loaded.
    EXPECT_EQ(stored->pendingPlan, std::nullopt);
    EXPECT_EQ(stored->messages.last().content, line.content);
}

} // namespace
