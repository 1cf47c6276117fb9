/*
 * Drives ConnectorRegistry against a scripted fake server to pin down how it reads replies and
 * which requests it sends. A test scripts a reply for a method and path, calls the registry,
 * awaits the task and then checks both the registry's state and the request the server recorded.
 * Tool calls end in one of two outcomes, a finished text or a request for confirmation, and server
 * errors arrive as finished text. The refresh test runs its rows on a single registry, so what one
 * row leaves behind is the starting point of the next.
 */
#include "connectors/ConnectorRegistry.h"

#include "Refreshed.h"
#include "ServerRoute.h"

#include "support/Await.h"
#include "support/FakeServer.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

namespace {
// Text that does not parse gives an empty object, so a typo in an expected value shows up as a
// mismatch and not as a parse error.
QJsonObject obj(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

class ConnectorRegistryTest : public ::testing::Test
{
protected:
    // Unwraps the awaited task for the tests. If it failed, that is recorded and an empty Finished
    // is returned, so the caller can go on without touching a missing value.
    ConnectorRegistry::Outcome execute(const QString &tool, const QString &arguments, bool confirmed)
    {
        auto done = awaitTask(registry.execute(tool, arguments, confirmed));
        EXPECT_TRUE(done.ok());
        return done.value.value_or(ConnectorRegistry::Finished{});
    }
    QString finishedText(const ConnectorRegistry::Outcome &outcome)
    {
        const auto *finished = std::get_if<ConnectorRegistry::Finished>(&outcome);
        return finished ? finished->text : u"(needs confirmation)"_s;
    }

    // The registry takes its address from server and keeps using network, so both must be declared
    // before it; they are then also destroyed after it.
    FakeServer server;
    QNetworkAccessManager network;
    ConnectorRegistry registry{network, server.baseUrl().toString(),
                               [base = server.baseUrl().toString()] { return routeTo(base); }};
};

TEST_F(ConnectorRegistryTest, KeepsNamedToolsInServerOrderWithTheirRisks)
{
    // Two of the seven entries survive. The others lack a name, have a number for a name, have a
    // string in place of the function object, are no object at all, or carry the name of a
    // built-in tool.
    const QJsonArray serverTools = QJsonDocument::fromJson(R"([
        {"type":"function","function":{"name":"b_tool"},"vantry":{"risk":"read"}},
        {"type":"function","function":{"description":"no name"}},
        {"type":"function","function":{"name":7}},
        {"type":"function","function":"a_tool"},
        "not an object",
        {"type":"function","function":{"name":"read_file"},"vantry":{"risk":"read"}},
        {"type":"function","function":{"name":"a_tool","parameters":{}},"vantry":"x","keep":true}
    ])").array();

    EXPECT_TRUE(registry.toolSchemas().isEmpty());
    registry.replaceTools(serverTools);
    // The "vantry" entry is removed whatever its type, while unknown keys such as "keep" stay. The
    // order is the server's, b_tool before a_tool, and not alphabetical.
    const QList<QJsonObject> expected{
        obj(R"({"type":"function","function":{"name":"b_tool"}})"),
        obj(R"({"type":"function","function":{"name":"a_tool","parameters":{}},"keep":true})"),
    };
    EXPECT_EQ(registry.toolSchemas(), expected);
    EXPECT_TRUE(registry.isConnectorTool(u"a_tool"_s));
    EXPECT_TRUE(registry.isConnectorTool(u"b_tool"_s));
    // A server tool never takes a built-in tool's name.
    EXPECT_FALSE(registry.isConnectorTool(u"read_file"_s));
    // Names are compared with regard to case.
    EXPECT_FALSE(registry.isConnectorTool(u"A_tool"_s));

    // A new list replaces the old one and is not merged into it, so an empty array removes every
    // tool.
    registry.replaceTools({});
    EXPECT_TRUE(registry.toolSchemas().isEmpty());
    EXPECT_FALSE(registry.isConnectorTool(u"a_tool"_s));
}

TEST_F(ConnectorRegistryTest, ExecutesOnTheServerAndReadsTheReply)
{
    struct Row {
        const char *name;
        ScriptedReply reply;
        QString expected;
    };
    // An "error" that is an empty string does not count as one, and without "data" the whole reply
    // becomes the text. In the 403 row the error is an object and its message is used; the 500 row
    // has a body that is not JSON, so only the status is left to report.
    const Row rows[] = {
        {"data object, keys sorted", ScriptedReply::json(200, R"({"data":{"z":1,"a":[true]}})"),
         uR"({"a":[true],"z":1})"_s},
        {"no data: the whole reply", ScriptedReply::json(200, R"({"error":"","ok":1})"), uR"({"error":"","ok":1})"_s},
        {"a bare string", ScriptedReply::json(200, R"({"data":"fine"})"), u"Done."_s},
        {"an error", ScriptedReply::json(200, R"({"error":"Rate limited"})"), u"[error] Rate limited"_s},
        {"a failed status with a message", ScriptedReply::json(403, R"({"error":{"message":"Not yours"}})"),
         u"[error] Not yours"_s},
        {"a failed status without one", ScriptedReply::text(500, "<html>"), u"[error] The server returned HTTP 500."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Scripting the same method and path again puts this row's reply in place of the previous
        // one.
        server.on("POST", u"/tools/execute"_s, row.reply);
        EXPECT_EQ(finishedText(execute(u"slack_post"_s, u"not json"_s, false)), row.expected);
    }
    // Arguments that are not an object go as an empty one; no "confirmed" on a first call.
    EXPECT_EQ(server.requests().constLast().json().object(),
              obj(R"({"tool":"slack_post","arguments":{}})"));
    // routeTo() is called without a token in this fixture, and this is the one it then supplies.
    EXPECT_EQ(server.requests().constLast().header("Authorization"), "Bearer id-token");
}

TEST_F(ConnectorRegistryTest, AsksForConfirmationWhenTheServerDoes)
{
    // The call is already marked confirmed and the reply also carries an error, yet the demand for
    // confirmation wins over both.
    server.on("POST", u"/tools/execute"_s,
              ScriptedReply::json(200, R"({"requiresConfirmation":true,"summary":"Post to #general","risk":"outbound","error":"x"})"));
    const auto outcome = execute(u"slack_post"_s, uR"({"text":"hi"})"_s, true);
    const auto *pending = std::get_if<ConnectorRegistry::NeedsConfirmation>(&outcome);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->request.tool, u"slack_post"_s);
    EXPECT_EQ(pending->request.summary, u"Post to #general"_s);
    EXPECT_EQ(pending->request.risk, ConnectorRisk::Outbound);
    // The reply contains no id, so the registry has to give the request one of its own.
    EXPECT_FALSE(pending->request.id.isNull());
    EXPECT_EQ(server.requests().constLast().json().object(),
              obj(R"({"tool":"slack_post","arguments":{"text":"hi"},"confirmed":true})"));

    // Both fallbacks at once: without a summary the tool's name is used, and "Read" with a capital
    // matches no known risk, so the call is treated as a write and not as a harmless read.
    server.on("POST", u"/tools/execute"_s, ScriptedReply::json(200, R"({"requiresConfirmation":true,"risk":"Read"})"));
    const auto bare = execute(u"slack_post"_s, u"{}"_s, false);
    ASSERT_TRUE(std::holds_alternative<ConnectorRegistry::NeedsConfirmation>(bare));
    const PendingToolCall &request = std::get<ConnectorRegistry::NeedsConfirmation>(bare).request;
    EXPECT_EQ(request.summary, u"slack_post"_s);
    EXPECT_EQ(request.risk, ConnectorRisk::Write);
}

TEST(ConnectorClient, NeedsAServerRoute)
{
    QNetworkAccessManager network;
    // The registry has an address but its route is empty, so it is the route that decides here.
    // The refusal comes as an ordinary finished text, not as a failed task.
    ConnectorRegistry registry(network, u"https://vantry.example"_s, [] { return routeTo(u""_s); });
    auto done = awaitTask(registry.execute(u"t"_s, u"{}"_s, false));
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(std::get<ConnectorRegistry::Finished>(*done.value).text, u"[error] Connectors need the Vantry server."_s);
}
} // namespace

namespace {
// A connector record with all seven keys; `connected` and `group` vary, the rest is fixed.
QByteArray registryRecord(const char *slug, bool connected, const char *group = "Chat")
{
    // The fixed values must match those in mail(), which is the expected result of reading this
    // record.
    return QByteArray(R"({"slug":")") + slug + R"(","name":"Mail","group":")" + group
        + R"(","sensitive":false,"needsOwnCredentials":false,"connected":)" + (connected ? "true" : "false")
        + R"(,"status":"Ready"})";
}

ScriptedReply list(const QList<QByteArray> &records)
{
    return ScriptedReply::json(200, R"({"connectors":[)" + records.join(',') + "]}");
}

Connector mail(bool connected)
{
    return Connector{u"mail"_s, u"Mail"_s, u"Chat"_s, false, false, connected, u"Ready"_s};
}
} // namespace

// A refresh reads the list and then, only when a connector is connected, the tools; a failed list
// keeps the one there was with its reason, a failed or spoilt tool list leaves no tools.
TEST_F(ConnectorRegistryTest, RefreshReadsTheListThenTheToolsOfConnectedOnes)
{
    // The same valid tool serves several rows, so whether it is present afterwards depends only on
    // how each row's replies are treated.
    const QByteArray tool = R"({"type":"function","function":{"name":"send_mail"},"vantry":{"risk":"outbound"}})";
    struct Row {
        const char *name;
        ScriptedReply list;
        ScriptedReply tools;
        QList<Connector> connectors;
        std::optional<QString> lastError;
        QStringList paths;
        bool hasTool;
    };
    // Rows build on each other. In the third the list fails, but mail is still connected from the
    // second, so the tools are read again and kept. In the fourth one bad entry discards the whole
    // tool list, valid tool included, whereas replaceTools() merely skips such entries. Tool
    // failures never set lastError.
    const QList<Row> rows{
        {"none connected", list({registryRecord("mail", false)}), ScriptedReply::json(200, "{}"), {mail(false)}, std::nullopt,
         {u"/connectors"_s}, false},
        {"one connected", list({registryRecord("mail", true)}), ScriptedReply::json(200, R"({"tools":[)" + tool + "]}"),
         {mail(true)}, std::nullopt, {u"/connectors"_s, u"/tools"_s}, true},
        {"failed list keeps the last", ScriptedReply::json(500, R"({"error":{"message":"Down for now."}})"),
         ScriptedReply::json(200, R"({"tools":[)" + tool + "]}"), {mail(true)}, u"Down for now."_s,
         {u"/connectors"_s, u"/tools"_s}, true},
        {"a tool that is not an object", list({registryRecord("mail", true)}),
         ScriptedReply::json(200, R"({"tools":[)" + tool + R"(,"x"]})"), {mail(true)}, std::nullopt,
         {u"/connectors"_s, u"/tools"_s}, false},
        {"failed tools", list({registryRecord("mail", true)}), ScriptedReply::json(502, "{}"), {mail(true)}, std::nullopt,
         {u"/connectors"_s, u"/tools"_s}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.on("GET", u"/connectors"_s, row.list);
        server.on("GET", u"/tools"_s, row.tools);
        // The server keeps all its requests, so only those from this index on belong to the
        // current row.
        const qsizetype before = server.requests().size();
        const QList<bool> loading = refreshed(registry);

        QStringList paths;
        for (qsizetype i = before; i < server.requests().size(); ++i)
            paths.append(server.requests().at(i).path);
        // Compares the paths in order, which proves that the tools are requested after the list
        // and not at all when nothing is connected.
        EXPECT_EQ(paths, row.paths);
        EXPECT_EQ(registry.connectors(), row.connectors);
        EXPECT_EQ(registry.lastError(), row.lastError);
        EXPECT_EQ(registry.lastErrorText(), row.lastError.value_or(QString()));
        EXPECT_EQ(registry.isConnectorTool(u"send_mail"_s), row.hasTool);
        EXPECT_EQ(loading, (QList<bool>{true, false}));
    }
}
