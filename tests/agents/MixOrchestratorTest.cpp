/*
 * Runs MixOrchestrator against scripted model replies and checks how a plan is decoded, how models
 * are picked, what each request carries and which model gets the credit. The fixture's run() sends
 * one fixed request through `vor`; `client` hands out its replies in order and keeps each request
 * in `bodies`. The first request is the planner's, the tasks' requests follow in plan order, and
 * with several tasks a combining request comes last. Tests set the replies and the beforeAnswer
 * hook before calling run(), then read the requests by index.
 */
#include "ScriptedModelClient.h"

#include "agents/MixOrchestrator.h"
#include "core/Errors.h"
#include "support/Await.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using TaskKind = MixOrchestrator::Kind;
using State = AgentActivity::TaskEntry::State;

namespace {
using Planned = MixOrchestrator::PlannedTask;

// Takes the task objects as text, already joined by commas; an empty text gives an empty task
// list.
QString planWith(const QString &tasks)
{
    return uR"({"tasks":[)"_s + tasks + u"]}"_s;
}

// The prompt is "Do " and the title, so a worker's user message shows which task it was sent for.
// The three values go in by one arg() call, which does not search inserted text for further place
// markers.
QString task(const QString &title, const QString &kind, const QString &tier)
{
    return uR"({"title":"%1","prompt":"Do %1","kind":"%2","tier":"%3"})"_s.arg(title, kind, tier);
}

class MixOrchestratorTest : public ::testing::Test
{
protected:
    // A thrown error is kept in the returned value instead of leaving this method, so the two idle
    // checks also run after a cancelled run.
    testsupport::Awaited<MixOrchestrator::Outcome> run(QList<ChatMessage> history = {}, CancellationToken token = {})
    {
        auto done = testsupport::awaitTask(vor.run(u"Write a parser"_s, std::move(history), std::move(token)));
        EXPECT_FALSE(vor.isRunning());
        EXPECT_FALSE(vor.activity().has_value());
        return done;
    }
    // The user message of a turn.
    QString userText(int turn) const
    {
        // The request itself is the last message; the system prompt and the history stand before
        // it.
        return client.bodies.at(turn)[u"messages"_s].toArray().last()[u"content"_s].toString();
    }
    QString model(int turn) const { return client.bodies.at(turn)[u"model"_s].toString(); }

    ScriptedModelClient client;
    MixOrchestrator vor{client};
};

TEST_F(MixOrchestratorTest, DecodesThePlannersReply)
{
    const QList<Planned> one{{u"Answer"_s, u"Say hi"_s, TaskKind::Writing, ModelClass::Free}};
    struct Row {
        const char *name;
        QString reply;
        std::optional<QList<Planned>> expected;
    };
    // nullopt means that the reply holds no usable plan. A bad kind or tier does not spoil a task:
    // "Code" and "Flagship" differ from the known words only in letter case, yet give Quick and
    // Standard, just as a number or a missing key does.
    const Row rows[] = {
        // Read through the last "}", so a brace in the prose after it spoils the object.
        {"a brace after the object", u"Sure! "_s + planWith(uR"({"title":"Answer","prompt":"Say hi","kind":"writing","tier":"free"})"_s) + u" {note}"_s,
         std::nullopt},
        {"prose before and after", u"Here: "_s + planWith(uR"({"title":"Answer","prompt":"Say hi","kind":"writing","tier":"free"})"_s) + u" hope it helps"_s,
         one},
        {"no braces", u"just text"_s, std::nullopt},
        {"closing before opening", u"} {"_s, std::nullopt},
        {"bad JSON", u"{\"tasks\": [}"_s, std::nullopt},
        {"no tasks", u"{\"plan\": []}"_s, std::nullopt},
        {"empty tasks", planWith(QString()), std::nullopt},
        {"tasks not objects", uR"({"tasks":["a"]})"_s, std::nullopt},
        {"no title or prompt", planWith(uR"({"title":"","prompt":"x"},{"title":"t"})"_s), std::nullopt},
        {"unknown kind and tier", planWith(uR"({"title":"T","prompt":"P","kind":"Code","tier":"Flagship"})"_s),
         QList<Planned>{{u"T"_s, u"P"_s, TaskKind::Quick, ModelClass::Standard}}},
        {"missing kind and tier", planWith(uR"({"title":"T","prompt":"P","kind":3})"_s),
         QList<Planned>{{u"T"_s, u"P"_s, TaskKind::Quick, ModelClass::Standard}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Planned::decode(row.reply), row.expected);
    }
}

TEST_F(MixOrchestratorTest, GrantsOneFlagshipAndPicksModelsFromTheTable)
{
    // Tasks a and b both ask for the flagship tier. The first is granted it; b gets another model
    // but still keeps Flagship in `requested`. Tasks c and d share a tier and differ in kind,
    // which alone changes their model. Ids are positions in the plan, counted from 0.
    const QList<MixOrchestrator::Task> tasks = MixOrchestrator::resolve({
        {u"a"_s, u"a"_s, TaskKind::Reasoning, ModelClass::Flagship},
        {u"b"_s, u"b"_s, TaskKind::Code, ModelClass::Flagship},
        {u"c"_s, u"c"_s, TaskKind::Code, ModelClass::Free},
        {u"d"_s, u"d"_s, TaskKind::Writing, ModelClass::Free},
    });
    ASSERT_EQ(tasks.size(), 4);
    EXPECT_EQ(tasks.at(0).model, AIModel::DeepSeekR1);
    EXPECT_EQ(tasks.at(1).model, AIModel::ClaudeSonnet5);
    EXPECT_EQ(tasks.at(1).requested, ModelClass::Flagship);
    EXPECT_EQ(tasks.at(2).model, AIModel::GptOSS120B);
    EXPECT_EQ(tasks.at(3).model, AIModel::GptOSS20B);
    EXPECT_EQ(tasks.at(3).id, 3);
}

TEST_F(MixOrchestratorTest, AnUnreadablePlanRunsTheRequestAsOneTask)
{
    // Two replies are enough: one for the planner, whose prose has no JSON in it, and one for the
    // single task made from the user's own request.
    client.replies = {ScriptedModelClient::answer(u"I cannot plan"_s), ScriptedModelClient::answer(u"  Parsed. \n"_s)};
    const auto done = run();
    ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
    EXPECT_EQ(done.value->text, u"Parsed."_s);
    ASSERT_EQ(done.value->tasks.size(), 1);
    EXPECT_EQ(done.value->tasks.at(0).title, u"Answer the request"_s);
    EXPECT_EQ(done.value->tasks.at(0).prompt, u"Write a parser"_s);
    // No combining request follows a single task; its output, trimmed, is the answer.
    ASSERT_EQ(client.bodies.size(), 2);
    EXPECT_EQ(model(0), rawValue(AIModel(AIModel::GeminiFlashLite35)));
    EXPECT_EQ(model(1), rawValue(AIModel(AIModel::GeminiFlashLite35)));
    // With no history the planner's message has no "Conversation so far" part.
    EXPECT_EQ(userText(0), u"Request:\nWrite a parser"_s);
    EXPECT_FALSE(client.bodies.at(0).contains(u"tools"_s));
    EXPECT_FALSE(client.bodies.at(0).contains(u"reasoning"_s));
}

TEST_F(MixOrchestratorTest, RunsTasksInOrderWithTheEarlierWorkAndCombinesThem)
{
    QList<std::optional<AgentActivity>> duringSecond;
    // Turns are counted from 1 here, while `bodies` is indexed from 0. Turn 3 is therefore
    // bodies.at(2), the request of the second task, and the activity is captured while that task
    // is still waiting for its reply.
    client.beforeAnswer = [this, &duringSecond](int turn) {
        if (turn == 3)
            duringSecond.append(vor.activity());
    };
    // The plan has five tasks but only the first four are run, so six replies serve the run: the
    // plan, four workers and the combining request. The blank second worker reply and the blank
    // last reply each test a fallback.
    client.replies = {
        ScriptedModelClient::answer(u"Plan: "_s + planWith(task(u"Design"_s, u"reasoning"_s, u"flagship"_s) + u','
                                                            + task(u"Empty"_s, u"quick"_s, u"free"_s) + u','
                                                            + task(u"Code"_s, u"code"_s, u"flagship"_s) + u','
                                                            + task(u"Explain"_s, u"writing"_s, u"standard"_s) + u','
                                                            + task(u"Fifth"_s, u"writing"_s, u"standard"_s))),
        ScriptedModelClient::answer(u"grammar"_s),
        ScriptedModelClient::answer(u"   "_s),
        ScriptedModelClient::answer(u"code here"_s),
        ScriptedModelClient::answer(u"explained"_s),
        ScriptedModelClient::answer(u" \n "_s),
    };
    // A local message is part of the history given to run(), but must reach neither the planner
    // nor the workers.
    ChatMessage local(MessageRole::Assistant, u"local"_s);
    local.isLocal = true;
    const auto done = run({ChatMessage(MessageRole::User, u"earlier question"_s), local});
    ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
    ASSERT_EQ(client.bodies.size(), 6);
    EXPECT_EQ(done.value->tasks.size(), 4);
    EXPECT_EQ(userText(0), u"Conversation so far:\nUser: earlier question\n\nRequest:\nWrite a parser"_s);
    EXPECT_EQ(model(1), rawValue(AIModel(AIModel::DeepSeekR1)));
    EXPECT_EQ(model(3), rawValue(AIModel(AIModel::ClaudeSonnet5)));
    EXPECT_EQ(userText(1), u"Do Design"_s);
    const QString paragraph =
        u"\n\nWork already done by other models on this same request \u2014 build on it, do not repeat it:\n\n"_s;
    // The second task's blank output is left out of the earlier work, so the third task sees only
    // Design.
    EXPECT_EQ(userText(3), u"Do Code"_s + paragraph + u"### Design\ngrammar"_s);
    EXPECT_EQ(userText(4), u"Do Explain"_s + paragraph + u"### Design\ngrammar\n\n### Code\ncode here"_s);
    // Workers see the history that went to models, not local lines.
    const QJsonArray worker = client.bodies.at(1)[u"messages"_s].toArray();
    // The three messages are the worker's system prompt, the one non-local history line and the
    // task's prompt.
    ASSERT_EQ(worker.size(), 3);
    EXPECT_EQ(worker.at(0)[u"content"_s].toString(), MixOrchestrator::workerPrompt());
    EXPECT_EQ(worker.at(1)[u"content"_s].toString(), u"earlier question"_s);

    // The synthesis came back blank, so the sections are the answer.
    const QString sections = u"### Design  (%1)\ngrammar\n\n### Empty  (%2)\n\n\n### Code  (%3)\ncode here\n\n"
                             u"### Explain  (%4)\nexplained"_s.arg(AIModel(AIModel::DeepSeekR1).displayName(),
                                                                   AIModel(AIModel::GptOSS20B).displayName(),
                                                                   AIModel(AIModel::ClaudeSonnet5).displayName(),
                                                                   AIModel(AIModel::ClaudeHaiku55).displayName());
    // Unlike the notes passed between workers, the sections keep the blank task, as a heading with
    // nothing under it.
    EXPECT_EQ(done.value->text, sections);
    EXPECT_EQ(model(5), rawValue(AIModel(AIModel::ClaudeHaiku55)));
    EXPECT_EQ(userText(5), u"The user asked:\n\nWrite a parser\n\nSeveral models each handled part of it:\n\n"_s + sections);
    // "code here" and "explained" both have nine characters, more than the seven of "grammar". The
    // tie goes to the earlier task, so Claude Sonnet is credited and not Claude Haiku.
    EXPECT_EQ(MixOrchestrator::creditedModel(done.value->tasks), AIModel(AIModel::ClaudeSonnet5));

    ASSERT_EQ(duringSecond.size(), 1);
    ASSERT_TRUE(duringSecond.at(0).has_value());
    QList<State> states;
    for (const auto &entry : duringSecond.at(0)->tasks)
        states.append(entry.state);
    // Four entries, not five: the dropped task does not appear in the activity either.
    EXPECT_EQ(states, (QList<State>{State::Done, State::Running, State::Pending, State::Pending}));
    EXPECT_EQ(duringSecond.at(0)->tasksTitle, u"Vor"_s);
}

TEST_F(MixOrchestratorTest, CancellingDuringTheSecondTaskLeavesItIdle)
{
    CancellationToken token;
    // The hook holds its own copy of the token. Cancelling that copy must stop the run, which was
    // given another one.
    client.beforeAnswer = [token](int turn) {
        if (turn == 3)
            token.cancel();
    };
    client.replies = {
        ScriptedModelClient::answer(planWith(task(u"One"_s, u"quick"_s, u"free"_s) + u','
                                             + task(u"Two"_s, u"quick"_s, u"free"_s) + u','
                                             + task(u"Three"_s, u"quick"_s, u"free"_s))),
        ScriptedModelClient::answer(u"one"_s),
        ScriptedModelClient::answer(u"two"_s),
    };
    const auto done = run({}, token);
    EXPECT_TRUE(done.threw<CancelledError>());
    // The plan, One and Two were requested. Cancelling during Two keeps both Three and the
    // combining request from being sent.
    EXPECT_EQ(client.bodies.size(), 3);
}
} // namespace

// The answer is credited to the task that wrote the most characters, not the most UTF-16 units.
TEST(MixOrchestratorCredit, CountsCharactersNotCodeUnits)
{
    MixOrchestrator::Task emoji;
    emoji.model = AIModel::GptOSS20B;
    // Each thumb with its skin tone is one visible character made of two code points, or four
    // UTF-16 units. The three together count 12 units or 6 code points but only 3 characters, so
    // "four" wins with 4 only when whole characters are counted.
    emoji.output = QStringLiteral("👍🏽👍🏽👍🏽");
    MixOrchestrator::Task words;
    words.model = AIModel::ClaudeSonnet5;
    words.output = QStringLiteral("four");
    EXPECT_EQ(MixOrchestrator::creditedModel({emoji, words}), AIModel(AIModel::ClaudeSonnet5));
    // With no tasks there is no model to credit.
    EXPECT_EQ(MixOrchestrator::creditedModel({}), std::nullopt);
}
