// One agent run through the real model client against the fake server: the model lists the
// folder, reads a file, edits it and answers.
#include "ExecutorFixture.h"

#include "../access/MemorySecretBackend.h"

#include "access/OpenRouterService.h"
#include "access/OwnKeyRouting.h"
#include "agents/AgentOrchestrator.h"
#include "agents/ModelClient.h"
#include "code/CodeSession.h"
#include "platform/SecretStore.h"

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;

namespace {
// Builds the body of a chat completion with a single choice whose message holds one tool call and
// no text. The arguments are turned into compact JSON and stored as a string, since the chat
// completions format carries function arguments as text rather than as a nested object.
QByteArray toolCallReply(const QString &id, const QString &name, const QJsonObject &arguments)
{
    const QJsonObject call{{u"id"_s, id},
                           {u"type"_s, u"function"_s},
                           {u"function"_s, QJsonObject{{u"name"_s, name},
                                                       {u"arguments"_s, QString::fromUtf8(QJsonDocument(arguments).toJson(
                                                                            QJsonDocument::Compact))}}}};
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, QJsonValue::Null},
                              {u"tool_calls"_s, QJsonArray{call}}};
    return QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}})
        .toJson(QJsonDocument::Compact);
}

class AgentRunEndToEndTest : public ExecutorFixture
{
protected:
    AgentRunEndToEndTest()
    {
        chooseProject();
        EXPECT_TRUE(testsupport::awaitTask(routing.load()).ok());
    }

    // The declaration order matters: store takes backend, routing takes store, service takes
    // routing, and counting and client take service. Each needs the earlier one to exist first.
    MemorySecretBackend backend;
    SecretStore store{backend, *defaults};
    OwnKeyRouting routing{store, *defaults, network, OwnKeyClient::Config{}};
    CodeSession session;
    // The lambda keeps its own copy of the base address and returns the same route for each call,
    // so chat requests arrive at /proxy/chat/completions, the path the test scripts.
    OpenRouterService service{routing, network,
                              [base = server.url(u"/proxy"_s).toString()](CancellationToken) { return routeTo(base); }};
    // The session learns of model calls through this connection; the expected count of 4 rests on
    // it.
    QMetaObject::Connection counting =
        QObject::connect(&service, &OpenRouterService::modelCallMade, &session, &CodeSession::countModelCall);
    ServiceModelClient client{service};
};

TEST_F(AgentRunEndToEndTest, ListsReadsAndEditsAFileInAutoMode)
{
    files.file(u"proj/notes/todo.md"_s, "- buy milk\n- call Ana\n");
    // The replies are handed out in order, one for each request. The first three ask for a tool,
    // so the agent has to send the result back and ask again; the fourth has text and no tool
    // call, which ends the run.
    server.onSequence(
        "POST", u"/proxy/chat/completions"_s,
        {ScriptedReply::json(200, toolCallReply(u"c1"_s, u"list_files"_s, {})),
         ScriptedReply::json(200, toolCallReply(u"c2"_s, u"read_file"_s, {{u"path"_s, u"notes/todo.md"_s}})),
         ScriptedReply::json(200, toolCallReply(u"c3"_s, u"edit_code"_s,
                                                {{u"path"_s, u"notes/todo.md"_s},
                                                 {u"target_text"_s, u"- buy milk"_s},
                                                 {u"replacement_text"_s, u"- buy oat milk"_s}})),
         ScriptedReply::json(200, QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{
                                                                 {u"message"_s, QJsonObject{{u"role"_s, u"assistant"_s},
                                                                                            {u"content"_s, u"Changed it."_s}}}}}}})});

    AgentOrchestrator agent(AgentOrchestrator::Services{
        client, *workspace, connectors, session,
        LocalToolExecutor::Services{*workspace, connectors, undo, *defaults, privateFiles, registered, limits},
        std::chrono::milliseconds(0)});
    AgentOrchestrator::RunOptions options;
    options.editPolicy = SandboxMode::Auto;
    const auto done = testsupport::awaitTask(agent.runAgentTask(u"Make it oat milk"_s, {},
                                                                AgentOrchestrator::ToolScope::Voduzo, {}, options, {}));
    ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
    EXPECT_EQ(*done.value, (AgentTaskOutcome{AgentTaskOutcome::Kind::Finished, u"Changed it."_s}));
    EXPECT_EQ(files.read(u"proj/notes/todo.md"_s), "- buy oat milk\n- call Ana\n");
    // Three tools ran but two actions are expected: listing a folder does not appear among them.
    EXPECT_EQ(agent.lastRunActions(), (QStringList{u"read notes/todo.md"_s, u"changed notes/todo.md"_s}));
    EXPECT_EQ(session.modelCalls(), 4);

    ASSERT_EQ(server.requestCount(), 4);
    // The fourth request shows the whole conversation so far. Each round adds the model's call and
    // then the tool's result, so the results of c1, c2 and c3 stand at 3, 5 and 7.
    const QJsonArray last = server.requests().at(3).json()[u"messages"_s].toArray();
    EXPECT_EQ(last.at(3)[u"content"_s], QJsonValue(u"notes/\nnotes/todo.md"_s));
    EXPECT_EQ(last.at(5)[u"content"_s], QJsonValue(u"- buy milk\n- call Ana\n"_s));
    EXPECT_EQ(last.at(7)[u"content"_s], QJsonValue(u"Successfully edited todo.md."_s));
}
} // namespace
