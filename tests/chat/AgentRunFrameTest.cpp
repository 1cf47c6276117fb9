#include "RunsBesideFixture.h"

#include "access/OpenRouterError.h"
#include "chat/AgentRunFrame.h"
#include "code/CodeMemory.h"

#include <QJsonArray>
#include <QSemaphore>
#include <QThreadPool>

#include <memory>

using namespace Qt::StringLiterals;
using Status = CodeSession::TaskRecord::Status;

namespace {

// Holds every thread of the global pool until the semaphore is released, one permit a thread. The
// tasks share the semaphore, so one woken late, after its test has ended, still finds it.
std::shared_ptr<QSemaphore> holdThePool()
{
    auto held = std::make_shared<QSemaphore>();
    QThreadPool &pool = *QThreadPool::globalInstance();
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        pool.start([held] { held->acquire(); });
    return held;
}

class AgentRunFrameTest : public RunsBesideFixture
{
protected:
    AgentRunFrameTest()
    {
        codeSettings.setSandbox(SandboxMode::Auto);
        agent = std::make_unique<AgentOrchestrator>(AgentOrchestrator::Services{
            client, workspace, connectors, session,
            LocalToolExecutor::Services{workspace, connectors, undo, defaults}, std::chrono::milliseconds(0)});
    }

    AgentRunFrame frame()
    {
        AgentRunFrame frame;
        frame.prompt = u"Change a.txt"_s;
        frame.model = AIModel::ClaudeSonnet5;
        frame.effort = ReasoningEffort::High;
        frame.title = u"Change a.txt please"_s;
        frame.conversationID = conversation;
        frame.keepsUndoHistory = true;
        frame.addsCodeContext = true;
        return frame;
    }

    testsupport::Awaited<AgentTaskOutcome> run(AgentRunFrame frame, CancellationToken token = {})
    {
        return testsupport::awaitTask(runFramedAgent(*agent, std::move(frame),
                                                     {session, undo, codeSettings, workspace, terminalChats}, token));
    }

    QString systemPrompt() const
    {
        return client.bodies.at(0).value(u"messages"_s).toArray().at(0).toObject().value(u"content"_s).toString();
    }

    QUuid conversation = QUuid::createUuid();
    std::unique_ptr<AgentOrchestrator> agent;
};

// However the run ends, its session record is closed with the matching status and its undo
// checkpoint, holding the change made before the end, is finished in the run's conversation.
TEST_F(AgentRunFrameTest, ClosesTheRecordAndTheCheckpointOnEveryWayOut)
{
    struct Row {
        const char *name;
        ScriptedModelClient::Reply second;
        bool cancelFirst;
        Status status;
        QString error;
    };
    const OpenRouterError failure(OpenRouterError::HttpError{502, u"Upstream down"_s});
    const QList<Row> rows{
        {"answered", ScriptedModelClient::answer(u"  Done.  "_s), false, Status::Done, {}},
        {"failed", ScriptedModelClient::failure(failure), false, Status::Failed, failure.errorDescription()},
        {"stopped", ScriptedModelClient::answer(u"never read"_s), true, Status::Stopped,
         CancelledError().errorDescription()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        conversation = QUuid::createUuid();
        CancellationToken token;
        client.bodies.clear();
        const QString file = QString::fromLatin1(row.name) + u".txt"_s;
        client.replies = {ScriptedModelClient::calls({{u"write_file"_s, writeCall(file)}}), row.second};
        client.beforeAnswer = [&](int turn) {
            if (row.cancelFirst && turn == 2)
                token.cancel();
        };

        const auto done = run(frame(), token);

        ASSERT_TRUE(done.finished);
        EXPECT_EQ(done.errorText(), row.error);
        if (row.error.isEmpty()) {
            EXPECT_EQ(done.value->text, u"Done."_s);
        }
        const CodeSession::TaskRecord record = session.tasks().constLast();
        EXPECT_EQ(record.title, u"Change a.txt please"_s);
        EXPECT_EQ(record.status, row.status);
        EXPECT_TRUE(record.finished.has_value());
        const QList<TaskCheckpoint> checkpoints = undo.checkpoints(conversation);
        ASSERT_EQ(checkpoints.size(), 1);
        EXPECT_EQ(checkpoints.at(0).title, u"Change a.txt please"_s);
        EXPECT_TRUE(checkpoints.at(0).isFinished);
        ASSERT_EQ(checkpoints.at(0).files.size(), 1);
        EXPECT_TRUE(checkpoints.at(0).files.at(0).path.endsWith(u'/' + file));
    }
}

// The Code context takes the sandbox setting only when the options name no policy, and the
// project memory; without it neither reaches the agent.
TEST_F(AgentRunFrameTest, AddsTheCodeContextOnlyWhenAsked)
{
    QFile memory(CodeMemory::projectURL(project));
    ASSERT_TRUE(memory.open(QIODevice::WriteOnly));
    memory.write("Always use tabs.");
    memory.close();
    codeSettings.setSandbox(SandboxMode::ReadOnly);
    const QString readOnly = u"The sandbox is read-only"_s;

    struct Row {
        const char *name;
        bool addsCodeContext;
        std::optional<SandboxMode> given;
        bool readOnlyShown;
        bool memoryShown;
    };
    const QList<Row> rows{
        {"code mode takes the setting", true, std::nullopt, true, true},
        {"a policy given is kept", true, SandboxMode::Auto, false, true},
        {"outside code mode", false, std::nullopt, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        client.bodies.clear();
        client.replies = {ScriptedModelClient::answer(u"ok"_s)};
        AgentRunFrame framed = frame();
        framed.addsCodeContext = row.addsCodeContext;
        framed.options.editPolicy = row.given;

        ASSERT_TRUE(run(framed).ok());

        EXPECT_EQ(systemPrompt().contains(readOnly), row.readOnlyShown);
        EXPECT_EQ(systemPrompt().contains(u"Always use tabs."_s), row.memoryShown);
    }
}

// The notes are read on the thread pool, not while the caller waits: with the pool held up, the
// caller gets control back before the file is read, so a change made then is what the agent sees.
TEST_F(AgentRunFrameTest, ReadsTheProjectNotesOnThePoolNotTheCallersThread)
{
    const auto writeNotes = [this](const QByteArray &text) {
        QFile memory(CodeMemory::projectURL(project));
        ASSERT_TRUE(memory.open(QIODevice::WriteOnly | QIODevice::Truncate));
        memory.write(text);
    };
    writeNotes("Notes as they were.");
    client.replies = {ScriptedModelClient::answer(u"ok"_s)};

    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    auto held = holdThePool();
    auto running = runFramedAgent(*agent, frame(), {session, undo, codeSettings, workspace, terminalChats}, {});
    writeNotes("Notes as they are now.");
    held->release(threads);

    ASSERT_TRUE(testsupport::awaitTask(std::move(running)).ok());
    EXPECT_TRUE(systemPrompt().contains(u"Notes as they are now."_s));
    EXPECT_FALSE(systemPrompt().contains(u"Notes as they were."_s));
}

// An agent deleted while its notes are read is never run: the run ends as stopped, its record and
// checkpoint closed.
TEST_F(AgentRunFrameTest, AnAgentGoneWhileTheNotesAreReadEndsTheRunAsStopped)
{
    client.replies = {ScriptedModelClient::answer(u"never asked"_s)};
    // The pool is held, so the read is still under way when the agent goes, however fast it is.
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    auto held = holdThePool();
    auto running = runFramedAgent(*agent, frame(), {session, undo, codeSettings, workspace, terminalChats}, {});
    agent.reset();
    held->release(threads);
    const auto done = testsupport::awaitTask(std::move(running));
    ASSERT_TRUE(done.finished);
    EXPECT_TRUE(done.threw<CancelledError>());
    EXPECT_TRUE(client.bodies.isEmpty());
    EXPECT_EQ(session.tasks().constLast().status, Status::Stopped);
}

TEST_F(AgentRunFrameTest, SetsTheModelAndEffortOnTheAgent)
{
    client.replies = {ScriptedModelClient::answer(u"ok"_s), ScriptedModelClient::answer(u"ok"_s)};
    ASSERT_TRUE(run(frame()).ok());
    AgentRunFrame withoutEffort = frame();
    withoutEffort.effort = std::nullopt;
    ASSERT_TRUE(run(withoutEffort).ok());

    EXPECT_EQ(agent->model(), AIModel(AIModel::ClaudeSonnet5));
    EXPECT_EQ(client.bodies.at(0).value(u"model"_s).toString(), rawValue(AIModel(AIModel::ClaudeSonnet5)));
    ASSERT_EQ(client.bodies.size(), 2);
    EXPECT_TRUE(client.bodies.at(0).contains(u"reasoning"_s));
    EXPECT_FALSE(client.bodies.at(1).contains(u"reasoning"_s));
}

// Without undo history a change is made but nothing can undo it; a checkpoint the options carry
// is used as it is and no second one is opened.
TEST_F(AgentRunFrameTest, OpensACheckpointOnlyWhenAskedAndNoneOverAGivenOne)
{
    AgentRunFrame noHistory = frame();
    noHistory.keepsUndoHistory = false;
    client.replies = {ScriptedModelClient::calls({{u"write_file"_s, writeCall(u"a.txt"_s)}}),
                      ScriptedModelClient::answer(u"ok"_s)};
    ASSERT_TRUE(run(noHistory).ok());
    EXPECT_TRUE(QFile::exists(project + u"/a.txt"_s));
    EXPECT_TRUE(undo.checkpoints(conversation).isEmpty());

    AgentRunFrame given = frame();
    given.options.checkpoint = undo.begin(conversation, u"Given"_s);
    client.replies = {ScriptedModelClient::calls({{u"write_file"_s, writeCall(u"b.txt"_s)}}),
                      ScriptedModelClient::answer(u"ok"_s)};
    ASSERT_TRUE(run(given).ok());
    const QList<TaskCheckpoint> checkpoints = undo.checkpoints(conversation);
    ASSERT_EQ(checkpoints.size(), 1);
    EXPECT_EQ(checkpoints.at(0).id, *given.options.checkpoint);
    EXPECT_TRUE(checkpoints.at(0).isFinished);
}

} // namespace
