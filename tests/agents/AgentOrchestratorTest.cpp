/*
 * Drives AgentOrchestrator with a scripted model client and checks what it sends, which tools it
 * runs and how a run ends. A test queues a reply for each model turn it expects, starts the run
 * with runTask() and then reads the recorded request bodies next to the outcome, the session's
 * counters and the project files. Tool calls in the replies act on the test's own files. Where one
 * test makes several runs, the bodies are cleared in between, because turns are counted from the
 * start of that list.
 */
#include "ExecutorFixture.h"
#include "ScriptedModelClient.h"

#include "access/OpenRouterError.h"
#include "agents/AgentOrchestrator.h"
#include "code/CodeSession.h"
#include "core/Async.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using Kind = AgentTaskOutcome::Kind;
using Phase = AgentActivity::Phase;

namespace {
QString fixture(const QString &name)
{
    return QString::fromUtf8(testsupport::testData(u"agents/fixtures/"_s + name));
}

QString args(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

class AgentOrchestratorTest : public ExecutorFixture
{
protected:
    AgentOrchestratorTest()
    {
        chooseProject();
        agent = std::make_unique<AgentOrchestrator>(AgentOrchestrator::Services{
            client, *workspace, connectors, session,
            LocalToolExecutor::Services{*workspace, connectors, undo, *defaults, privateFiles, registered, limits},
            std::chrono::milliseconds(0)});
    }

    // Runs one task to its end. The checks for an idle orchestrator sit here so that they cover
    // runs that finish, fail or are cancelled alike: the activity must be withdrawn on each way
    // out.
    testsupport::Awaited<AgentTaskOutcome> runTask(AgentOrchestrator::RunOptions options,
                                                   AgentOrchestrator::ToolScope scope = AgentOrchestrator::ToolScope::Voduzo,
                                                   QList<ChatMessage> history = {}, CancellationToken token = {})
    {
        auto done = testsupport::awaitTask(
            agent->runAgentTask(u"Do the task"_s, std::move(history), scope, {}, std::move(options), std::move(token)));
        EXPECT_FALSE(agent->isRunning());
        EXPECT_FALSE(agent->activity().has_value());
        return done;
    }

    QJsonArray messagesOf(int turn) const { return client.bodies.at(turn).value(u"messages"_s).toArray(); }

    // The agent works on the client and the session while it runs, so both are declared before it
    // and outlive it: members are destroyed in reverse order.
    ScriptedModelClient client;
    CodeSession session;
    std::unique_ptr<AgentOrchestrator> agent;
};

TEST_F(AgentOrchestratorTest, PromptsAreTheExactTexts)
{
    EXPECT_EQ(AgentOrchestrator::voduzoPrompt(u"/work/proj"_s, {}, 10, true), fixture(u"voduzo_prompt.txt"_s));
    EXPECT_EQ(AgentOrchestrator::voduzoPrompt(std::nullopt, {u"/extra"_s}, 10, true),
              fixture(u"voduzo_prompt_no_folder.txt"_s));
    EXPECT_EQ(AgentOrchestrator::voduzoPrompt(u"/work/proj"_s, {}, 10, false),
              fixture(u"voduzo_prompt_no_applescript.txt"_s));
    EXPECT_EQ(AgentOrchestrator::connectorPrompt(10), fixture(u"connector_prompt.txt"_s));

    // The budget goes into the text as given, with no clamping of -3, and extra folders are joined
    // with a comma and a space, so a path with a space in it stands unquoted.
    const QString extras = AgentOrchestrator::voduzoPrompt(u"/work/proj"_s, {u"/a"_s, u"/b c"_s}, -3, true);
    EXPECT_TRUE(extras.contains(
        u"the folder the user chose, /work/proj, and in /a, /b c (use full paths there), and nowhere else. Use paths"_s));
    EXPECT_TRUE(extras.contains(u"- You have a hard budget of -3 model turns for this task."_s));

    // Everything a run adds, in order.
    AgentOrchestrator::RunOptions options;
    options.maxSteps = 7;
    options.editPolicy = SandboxMode::ReadOnly;
    options.connector = AgentOrchestrator::Connector{u"slack"_s, u"Slack"_s};
    options.instructions = u"Be brief."_s;
    options.projectContext = u"Project memory"_s;
    const QString base = AgentOrchestrator::voduzoPrompt(u"/p"_s, {}, 7, true);
    const QString pinned =
        u"\n\nThe user asked for this to be done with Slack. You must use Slack for it: find its tools with find_tools "
        u"(your searches are limited to Slack) and run them with run_tool. Do not answer from memory and do not use "
        u"another app in its place. If Slack cannot do it, say so plainly."_s;
    // The additions come in a fixed order: edit policy, pinned connector, instructions, project
    // context, with a blank line before each.
    EXPECT_EQ(AgentOrchestrator::systemPrompt(AgentOrchestrator::ToolScope::Voduzo, options, u"/p"_s, {}, true),
              base + u"\n\nThe sandbox is read-only: you cannot change files. Explain changes instead."_s + pinned
                  + u"\n\nBe brief.\n\nProject memory"_s);
    options.editPolicy = SandboxMode::Ask;
    options.instructions = u""_s;
    options.projectContext = u""_s;
    // The connector scope leaves out the note on file changes although the policy is Ask.
    // Instructions and project context that are set but empty leave one blank-line separator
    // between them, where the two filled texts above had one each.
    EXPECT_EQ(AgentOrchestrator::systemPrompt(AgentOrchestrator::ToolScope::ConnectorsOnly, options, u"/p"_s, {}, true),
              AgentOrchestrator::connectorPrompt(7) + pinned + u"\n\n"_s);
    options.connector.reset();
    EXPECT_EQ(AgentOrchestrator::systemPrompt(AgentOrchestrator::ToolScope::Voduzo, options, u"/p"_s, {}, true),
              base
                  + u"\n\nEvery file change is shown to the user for approval. If one is declined, do not retry it; "
                    u"ask what they would like instead.\n\n"_s);
    EXPECT_EQ(AgentOrchestrator::stepLimitNotice(10), u"Agent stopped after 10 steps. Send a follow-up to continue."_s);
}

// The last turn of a run is sent without tools. With a budget of 1 the first turn is already the
// last, and a budget of 0 still makes that one request. The outcome is ReachedStepLimit although
// there is an answer, and the text comes back trimmed.
TEST_F(AgentOrchestratorTest, ABudgetOfOneOrLessSendsNoTools)
{
    for (int budget : {0, 1}) {
        SCOPED_TRACE(budget);
        client.bodies.clear();
        client.replies = {ScriptedModelClient::answer(u"  The answer \n"_s)};
        AgentOrchestrator::RunOptions options;
        options.maxSteps = budget;
        const auto done = runTask(options);
        ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
        EXPECT_EQ(*done.value, (AgentTaskOutcome{Kind::ReachedStepLimit, u"The answer"_s}));
        ASSERT_EQ(client.bodies.size(), 1);
        EXPECT_FALSE(client.bodies.at(0).contains(u"tools"_s));
        EXPECT_FALSE(client.bodies.at(0).contains(u"tool_choice"_s));
        EXPECT_TRUE(messagesOf(0).at(0)[u"content"_s].toString().contains(
            u"hard budget of "_s + QString::number(budget) + u" model turns"_s));
    }
}

TEST_F(AgentOrchestratorTest, AppleScriptIsOfferedAndSpokenOfOnlyWithAnInterpreter)
{
    const auto request = [this] {
        client.bodies.clear();
        client.replies = {ScriptedModelClient::answer(u"Done."_s)};
        const auto done = runTask({});
        EXPECT_TRUE(done.ok()) << done.errorText().toStdString();
        return client.bodies.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(client.bodies.at(0)).toJson());
    };
    const QString without = request();
    // Guards the searches below: an empty text, or one without the tools, would pass them for the
    // wrong reason.
    ASSERT_TRUE(without.contains(u"write_file"_s));
    for (const QString &word : {u"AppleScript"_s, u"applescript"_s, u"Keynote"_s, u"Pages"_s, u"Numbers"_s,
                                u"Finder"_s, u"PowerPoint"_s}) {
        SCOPED_TRACE(word.toStdString());
        EXPECT_FALSE(without.contains(word));
    }

    // A file that exists and may be executed is enough to count as an interpreter; no script is
    // run here. The agent was built before the setting was made, so the path has to be looked up
    // after construction.
    const QString program = files.path(u"bin/osascript"_s);
    files.file(u"bin/osascript"_s, "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    defaults->set(u"osascript_path"_s, program);
    const QString with = request();
    EXPECT_TRUE(with.contains(u"execute_applescript"_s));
    EXPECT_TRUE(with.contains(u"AppleScript grammar for Microsoft PowerPoint"_s));
}

TEST_F(AgentOrchestratorTest, ToolCallsAreRunAndTheirResultsSentBack)
{
    files.file(u"proj/a.txt"_s, "alpha\n");
    QStringList intermediate;
    agent->setOnIntermediateText([&intermediate](const QString &text) { intermediate.append(text); });
    // A message marked local is kept from the model: of the three in the history, two are sent.
    ChatMessage local(MessageRole::Assistant, u"made here"_s);
    local.isLocal = true;
    const QList<ChatMessage> history{ChatMessage(MessageRole::User, u"earlier"_s), local,
                                     ChatMessage(MessageRole::Assistant, u"reply"_s)};
    // One turn calls a tool without saying anything, one calls with text, and the last is an empty
    // answer. Text next to a call is reported as intermediate, trimmed, while a call without text
    // reports nothing. The empty answer still finishes the run.
    client.replies = {
        ScriptedModelClient::calls({{u"list_files"_s, u"{}"_s}}),
        ScriptedModelClient::calls({{u"read_file"_s, args({{u"path"_s, u"a.txt"_s}})}}, u" Reading it. "_s),
        ScriptedModelClient::answer(u""_s),
    };
    const auto done = runTask({}, AgentOrchestrator::ToolScope::Voduzo, history);
    ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
    EXPECT_EQ(*done.value, (AgentTaskOutcome{Kind::Finished, QString()}));
    EXPECT_EQ(intermediate, QStringList{u"Reading it."_s});

    ASSERT_EQ(client.bodies.size(), 3);
    EXPECT_EQ(client.bodies.at(0).value(u"tool_choice"_s), QJsonValue(u"auto"_s));
    EXPECT_EQ(client.bodies.at(0).value(u"tools"_s).toArray().size(), 5); // no AppleScript interpreter here
    EXPECT_EQ(client.bodies.at(0).value(u"model"_s), QJsonValue(u"openai/gpt-oss-120b"_s));
    const QJsonArray messages = messagesOf(2);
    // The system prompt, 2 messages of history, the task, then a call and its result for both tool
    // turns: 1 + 2 + 1 + 2 * 2 = 8.
    ASSERT_EQ(messages.size(), 8);
    EXPECT_EQ(messages.at(0)[u"role"_s], QJsonValue(u"system"_s));
    EXPECT_EQ(messages.at(1)[u"content"_s], QJsonValue(u"earlier"_s));
    EXPECT_EQ(messages.at(2)[u"role"_s], QJsonValue(u"assistant"_s));
    EXPECT_EQ(messages.at(2)[u"content"_s], QJsonValue(u"reply"_s));
    EXPECT_EQ(messages.at(3)[u"content"_s], QJsonValue(u"Do the task"_s));
    // A call without text is sent back with null content, and its result repeats the call's id,
    // which pairs the two.
    EXPECT_EQ(messages.at(4).toObject(),
              QJsonDocument::fromJson(R"({"role":"assistant","content":null,"tool_calls":[{"id":"call_1",
                  "type":"function","function":{"name":"list_files","arguments":"{}"}}]})").object());
    EXPECT_EQ(messages.at(5).toObject(),
              QJsonDocument::fromJson(R"({"role":"tool","tool_call_id":"call_1","name":"list_files",
                  "content":"a.txt"})").object());
    EXPECT_EQ(messages.at(6)[u"content"_s], QJsonValue(u"Reading it."_s));
    EXPECT_EQ(messages.at(7)[u"content"_s], QJsonValue(u"alpha\n"_s));
}

TEST_F(AgentOrchestratorTest, TheLastStepOffersNoToolsAndRunsNone)
{
    // A model that never stops calling tools: ten turns, the last one offered none.
    for (int step = 1; step < 10; ++step)
        client.replies.append(ScriptedModelClient::calls({{u"list_files"_s, u"{}"_s}}));
    // The model asks for a write though this turn offered it no tools. The call must be dropped,
    // so no file appears; the list of actions is empty because listing files is not noted.
    client.replies.append(
        ScriptedModelClient::calls({{u"write_file"_s, args({{u"path"_s, u"x.txt"_s}, {u"content"_s, u"x"_s}})}}));
    AgentOrchestrator::RunOptions options;
    options.maxSteps = 10;
    const auto done = runTask(options);
    ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
    EXPECT_EQ(*done.value, (AgentTaskOutcome{Kind::ReachedStepLimit, QString()}));
    ASSERT_EQ(client.bodies.size(), 10);
    EXPECT_TRUE(client.bodies.at(8).contains(u"tools"_s));
    EXPECT_FALSE(client.bodies.at(9).contains(u"tools"_s));
    EXPECT_FALSE(client.bodies.at(9).contains(u"tool_choice"_s));
    EXPECT_FALSE(files.exists(u"proj/x.txt"_s));
    EXPECT_EQ(agent->lastRunActions(), QStringList());

    client.bodies.clear();
    // An answer in the last turn counts as reaching the limit too, but its text is kept, where the
    // run above had none.
    options.maxSteps = 2;
    client.replies = {ScriptedModelClient::calls({{u"list_files"_s, u"{}"_s}}), ScriptedModelClient::answer(u"Done"_s)};
    const auto text = runTask(options);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text.value, (AgentTaskOutcome{Kind::ReachedStepLimit, u"Done"_s}));
}

TEST_F(AgentOrchestratorTest, ARefusedForcedChoiceIsRetriedOnceAndOtherErrorsEndTheRun)
{
    connectors.replaceTools(QJsonDocument::fromJson(R"([
        {"type":"function","function":{"name":"find_tools"}},
        {"type":"function","function":{"name":"run_tool"}}])").array());
    AgentOrchestrator::RunOptions options;
    options.connector = AgentOrchestrator::Connector{u"slack"_s, u"Slack"_s};
    const auto scope = AgentOrchestrator::ToolScope::ConnectorsOnly;

    // With a connector pinned, the first request forces find_tools. A 400 about tool_choice leads
    // to a repeat with the choice left to the model; that answer used no tool, so the run adds a
    // reminder and asks again. The second answer without a tool is accepted as it is: three
    // requests, and Finished.
    client.replies = {
        ScriptedModelClient::failure(OpenRouterError(OpenRouterError::HttpError{400, u"tool_choice"_s})),
        ScriptedModelClient::answer(u"From memory"_s),
        ScriptedModelClient::answer(u"Still from memory"_s),
    };
    const auto done = runTask(options, scope);
    ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
    EXPECT_EQ(*done.value, (AgentTaskOutcome{Kind::Finished, u"Still from memory"_s}));
    ASSERT_EQ(client.bodies.size(), 3);
    EXPECT_EQ(client.bodies.at(0).value(u"tool_choice"_s).toObject(),
              QJsonDocument::fromJson(R"({"type":"function","function":{"name":"find_tools"}})").object());
    EXPECT_EQ(client.bodies.at(1).value(u"tool_choice"_s), QJsonValue(u"auto"_s));
    // The nudge, once.
    const QJsonArray nudged = messagesOf(2);
    EXPECT_EQ(nudged.at(nudged.size() - 2)[u"content"_s], QJsonValue(u"From memory"_s));
    EXPECT_EQ(nudged.last()[u"content"_s],
              QJsonValue(u"Use Slack for this, as asked: call find_tools now, then run_tool."_s));

    client.bodies.clear();
    // A 500 is not about the forced choice, so nothing is repeated: the error leaves the run after
    // one request.
    client.replies = {ScriptedModelClient::failure(OpenRouterError(OpenRouterError::HttpError{500, std::nullopt}))};
    const auto failed = runTask(options, scope);
    EXPECT_TRUE(failed.threw<OpenRouterError>());
    EXPECT_EQ(client.bodies.size(), 1);
}

TEST_F(AgentOrchestratorTest, CountsToolCallsAndNotesWhatTheRunDid)
{
    files.file(u"proj/a.txt"_s, "alpha\n");
    connectors.replaceTools(QJsonDocument::fromJson(R"([{"type":"function","function":{"name":"run_tool"}}])").array());
    server.on("POST", u"/tools/execute"_s, testsupport::ScriptedReply::json(200, R"({"data":{"sent":true}})"));
    // Two of the five calls cannot do what they ask: the missing file and the arguments that are
    // not JSON. They still count as tool calls, but the missing file is neither recorded as read
    // nor noted. The last call is noted in general words, because its arguments give no tool name.
    client.replies = {
        ScriptedModelClient::calls({{u"read_file"_s, args({{u"path"_s, u"a.txt"_s}})},
                                    {u"read_file"_s, args({{u"path"_s, u"missing.txt"_s}})},
                                    {u"write_file"_s, args({{u"path"_s, u"b.txt"_s}, {u"content"_s, u"b"_s}})},
                                    {u"run_tool"_s, args({{u"tool"_s, u"gmail_send"_s}})},
                                    {u"run_tool"_s, u"not json"_s}}),
        ScriptedModelClient::answer(u"Done"_s),
    };
    const auto done = runTask({});
    ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
    EXPECT_EQ(session.toolCalls(), 5);
    EXPECT_EQ(session.filesRead(), QSet<QString>{u"a.txt"_s});
    EXPECT_EQ(session.filesChanged(), QSet<QString>{u"b.txt"_s});
    EXPECT_EQ(agent->lastRunActions(),
              (QStringList{u"read a.txt"_s, u"changed b.txt"_s, u"used gmail_send"_s, u"used a connected app"_s}));
}

TEST_F(AgentOrchestratorTest, PublishesTheActivityOfEachStep)
{
    files.file(u"proj/a.txt"_s, "alpha\n");
    QList<std::optional<AgentActivity>> published;
    // The activity is copied inside the handler, at the moment of the change: by the end of the
    // run it has been withdrawn.
    QObject::connect(agent.get(), &AgentOrchestrator::activityChanged,
                     [this, &published] { published.append(agent->activity()); });
    client.replies = {
        ScriptedModelClient::calls({{u"read_file"_s, args({{u"path"_s, u"a.txt"_s}})},
                                    {u"edit_code"_s, args({{u"path"_s, u"a.txt"_s}, {u"target_text"_s, u"alpha"_s},
                                                           {u"replacement_text"_s, u"beta"_s}})},
                                    {u"read_file"_s, args({{u"path"_s, u"a.txt"_s}})}}),
        ScriptedModelClient::answer(u"Done"_s),
    };
    ASSERT_TRUE(runTask({}).ok());
    using E = AgentActivity::Entry;
    const auto step = [](int number, QList<E> entries) {
        AgentActivity activity = AgentActivity::startingStep(number);
        activity.entries = std::move(entries);
        return std::optional(activity);
    };
    // The first step calls read, edit, read. The first read opens Processing, the edit completes
    // it and opens MakingEdits, and the second read reopens the existing Processing entry instead
    // of adding another, so a phase appears once in a step. The second step has no calls and goes
    // from Thinking straight to Done; the final nullopt is the activity being withdrawn.
    const QList<std::optional<AgentActivity>> expected{
        step(1, {{Phase::Thinking, false}}),
        step(1, {{Phase::Thinking, true}, {Phase::Processing, false}}),
        step(1, {{Phase::Thinking, true}, {Phase::Processing, true}, {Phase::MakingEdits, false}}),
        step(1, {{Phase::Thinking, true}, {Phase::Processing, false}, {Phase::MakingEdits, true}}),
        // Done completes only the latest entry; the reopened one waits for the end of the step.
        step(1, {{Phase::Thinking, true}, {Phase::Processing, false}, {Phase::MakingEdits, true}, {Phase::Done, false}}),
        step(1, {{Phase::Thinking, true}, {Phase::Processing, true}, {Phase::MakingEdits, true}, {Phase::Done, true}}),
        step(2, {{Phase::Thinking, false}}),
        step(2, {{Phase::Thinking, true}, {Phase::Done, false}}),
        step(2, {{Phase::Thinking, true}, {Phase::Done, true}}),
        std::nullopt,
    };
    EXPECT_TRUE(published == expected) << published.size();
}

// Waits until the run is cancelled, like an approval nobody answers.
QCoro::Task<bool> waitForCancel(CancellationToken token)
{
    // The hour is a bound that should not be reached: cancelling the token ends the wait, and
    // false would mean that the call was declined.
    co_await sleepFor(std::chrono::hours(1), token);
    co_return false;
}

TEST_F(AgentOrchestratorTest, CancellingDuringAToolCallLeavesTheOrchestratorIdle)
{
    CancellationToken token;
    // The handler is set on the class, not on this agent's executor. It captures a copy of the
    // token, and copies share their state, so cancelling it here cancels the run.
    LocalToolExecutor::setOnConfirmationRequired([token](PendingToolCall, CancellationToken asked) {
        // Posted to the event loop, so the cancel arrives after the handler has returned its task
        // and not while the question is still being asked.
        QTimer::singleShot(0, [token] { token.cancel(); });
        return waitForCancel(std::move(asked));
    });
    client.replies = {
        ScriptedModelClient::calls({{u"write_file"_s, args({{u"path"_s, u"a.txt"_s}, {u"content"_s, u"a"_s}})},
                                    {u"list_files"_s, u"{}"_s}}),
        ScriptedModelClient::answer(u"never"_s),
    };
    AgentOrchestrator::RunOptions options;
    options.editPolicy = SandboxMode::Ask;
    const auto done = runTask(options, AgentOrchestrator::ToolScope::Voduzo, {}, token);
    EXPECT_TRUE(done.threw<CancelledError>());
    // The cancelled write has been counted, hence 1 tool call; the second call of the same turn is
    // not started and the model is not asked again.
    EXPECT_EQ(client.bodies.size(), 1);
    EXPECT_EQ(session.toolCalls(), 1);
    EXPECT_FALSE(files.exists(u"proj/a.txt"_s));
}
} // namespace
