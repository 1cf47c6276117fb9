// The registry against the stand-in's connector routes.
#include "../standin/StandinFixture.h"

#include "Refreshed.h"
#include "ServerRoute.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Async.h"
#include "support/Await.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;

namespace {
// Fixture for running a real ConnectorRegistry against the server that StandinFixture holds. The
// base class is constructed before the members here, so m_network and m_server already exist when
// registry is initialised from them.
class ConnectorRegistryStandinTest : public ::testing::Test, public StandinFixture
{
protected:
    // Signs in before installing the script, because the script keys its connector lists by user
    // and the token decides which list is served. The second user's Mail entry is there to show up
    // as an extra connector if lists were ever mixed between users.
    ConnectorRegistryStandinTest()
    {
        token = signInWithGoogle().idToken;
        QString problem;
        auto script = parseConnectorScript(R"({
            "connectors": {
                "standin-google-user": [
                    {"slug": "stripe", "name": "Stripe", "group": "Money", "sensitive": true,
                     "needsOwnCredentials": false, "connected": true, "status": "Connected"}],
                "someone-else": [
                    {"slug": "mail", "name": "Mail", "group": "Mail", "sensitive": false,
                     "needsOwnCredentials": true, "connected": false, "status": ""}]},
            "tools": [{"type": "function", "function": {"name": "refund"}, "vantry": {"risk": "destructive"}},
                      {"type": "function", "function": {"name": "balance"}},
                      {"type": "function", "function": {"name": "broken"}}],
            "actions": {"refund": {"confirm": {"summary": "Refund $5", "risk": "destructive"}, "data": "refunded"},
                        "balance": {"data": {"usd": 12, "eur": 3}},
                        "broken": {"error": "The account is locked."}}
        })", &problem);
        // ASSERT macros cannot be used in a constructor, so a script that fails to parse is
        // recorded here and an empty one is installed in its place. The tests that follow then
        // fail too, with this message first.
        EXPECT_TRUE(script) << problem.toStdString();
        m_server.setConnectorScript(script.value_or(ConnectorScript{}));
    }

    // Runs a tool with empty arguments and folds the outcome into one string. Whatever is not a
    // Finished result gives the marker text, and that includes a task that ended without a value,
    // so a test that needs to know it really was a confirmation has to open the outcome itself.
    QString finished(const QString &tool, bool confirmed)
    {
        auto done = awaitTask(registry.execute(tool, u"{}"_s, confirmed));
        const auto *text = done.value ? std::get_if<ConnectorRegistry::Finished>(&*done.value) : nullptr;
        return text ? text->text : u"(asks for confirmation)"_s;
    }

    // Scripts the signed-in user's connector list as written, with one tool.
    void listFor(const QByteArray &records)
    {
        // The records are spliced in as raw JSON, so a test can hand over entries the registry
        // will refuse. The tool is scripted every time, whatever the records say, so when it is
        // absent from the registry later, that was the registry's decision.
        QString problem;
        auto script = parseConnectorScript(R"({"connectors": {"standin-google-user": )" + records
                                               + R"(}, "tools": [{"type": "function", "function": {"name": "balance"}}]})",
                                           &problem);
        // A failed ASSERT leaves only this helper, not the calling test, which would go on with
        // the script installed before.
        ASSERT_TRUE(script) << problem.toStdString();
        m_server.setConnectorScript(std::move(*script));
    }

    QString token;
    // The route callback captures this and reads token on each call. The registry is built before
    // the constructor body signs in, so a copy of token taken here would still be empty.
    ConnectorRegistry registry{m_network, m_server.baseUrl().toString(),
                               [this] { return routeTo(m_server.baseUrl().toString(), token); }};
};

TEST_F(ConnectorRegistryStandinTest, ListsTheUsersConnectorsAndTheToolsWithTheirRisks)
{
    ASSERT_TRUE(awaitTask(registry.refresh()).finished);
    EXPECT_EQ(registry.lastError(), std::nullopt);
    // Only the signed-in user's entry is expected; the Mail connector scripted for the other user
    // must not appear.
    EXPECT_EQ(registry.connectors(),
              (QList<Connector>{{u"stripe"_s, u"Stripe"_s, u"Money"_s, true, false, true, u"Connected"_s}}));
    // Tools without a "vantry" entry count as well: balance and broken have none, and all three
    // are kept.
    EXPECT_EQ(registry.toolSchemas().size(), 3);
    EXPECT_TRUE(registry.isConnectorTool(u"refund"_s));
}

TEST_F(ConnectorRegistryStandinTest, ExecutesAsScripted)
{
    EXPECT_EQ(finished(u"refund"_s, false), u"(asks for confirmation)"_s);
    // Repeats the call because finished() reduces a confirmation to a marker, while here the
    // request inside it is checked.
    auto asked = awaitTask(registry.execute(u"refund"_s, u"{}"_s, false));
    ASSERT_TRUE(asked.ok());
    const auto *pending = std::get_if<ConnectorRegistry::NeedsConfirmation>(&*asked.value);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->request.summary, u"Refund $5"_s);
    EXPECT_EQ(pending->request.risk, ConnectorRisk::Destructive);
    // The scripted data is the bare string "refunded", and a string is not passed on: the text
    // becomes "Done." Object data, as for balance below, comes back as compact JSON with its keys
    // sorted, so eur precedes usd although the script has them the other way round.
    EXPECT_EQ(finished(u"refund"_s, true), u"Done."_s);
    EXPECT_EQ(finished(u"balance"_s, false), uR"({"eur":3,"usd":12})"_s);
    EXPECT_EQ(finished(u"broken"_s, false), u"[error] The account is locked."_s);
    // A tool the script does not know still ends as a Finished text with the error prefix, so the
    // caller gets something to show instead of a missing value.
    EXPECT_EQ(finished(u"missing"_s, false), u"[error] There is no tool named missing."_s);
}

// Builds one record with the slug doubling as the name. Nothing is escaped, so the arguments must
// be plain text, except that sensitive is inserted as raw JSON: passing "yes" with its quotes
// yields a string where a boolean belongs.
QByteArray standinRecord(const char *slug, const char *group, bool connected, const char *sensitive = "false")
{
    return QByteArray(R"({"slug":")") + slug + R"(","name":")" + slug + R"(","group":")" + group
        + R"(","sensitive":)" + sensitive + R"(,"needsOwnCredentials":false,"connected":)"
        + (connected ? "true" : "false") + R"(,"status":"Ready"})";
}

// The value the registry should read from standinRecord() with the same arguments. The two must
// change together, since the fixed fields and the status "Ready" are repeated in both.
Connector connector(const char *slug, const char *group, bool connected)
{
    return Connector{QString::fromLatin1(slug), QString::fromLatin1(slug), QString::fromLatin1(group), false, false,
                     connected, u"Ready"_s};
}

// Each row is one refresh after the one before: a list with one record that does not read fails
// whole and keeps the list there was; the loading flag is up only while a refresh runs.
TEST_F(ConnectorRegistryStandinTest, RefreshKeepsTheLastGoodListAndLoadsOnlyMeanwhile)
{
    // The two B entries are separated by an A on purpose, so grouping has to gather entries that
    // are not neighbours.
    const QList<Connector> groupsBAB{connector("b1", "B", true), connector("a1", "A", false),
                                     connector("b2", "B", true)};
    const QString unreadable = u"The server's connector list could not be read."_s;
    struct Row {
        const char *name;
        QByteArray records;
        QList<Connector> connectors;
        std::optional<QString> lastError;
    };
    // The order of the rows matters. The two unreadable lists come after a good one, so there is
    // something to keep, and each includes a well-formed c1 record that would show up if a list
    // were taken over in part. The empty list comes last and must clear both the connectors and
    // the earlier error.
    const Row rows[] = {
        {"groups B, A, B", "[" + standinRecord("b1", "B", true) + "," + standinRecord("a1", "A", false) + "," + standinRecord("b2", "B", true) + "]",
         groupsBAB, std::nullopt},
        {"a record without its group",
         "[" + standinRecord("c1", "C", true) + R"(,{"slug":"x","name":"X","sensitive":false,"needsOwnCredentials":false,"connected":true,"status":""}])",
         groupsBAB, unreadable},
        {"sensitive as text", "[" + standinRecord("c1", "C", true, R"("yes")") + "]", groupsBAB, unreadable},
        {"an empty list", "[]", {}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        listFor(row.records);
        const QList<bool> loading = refreshed(registry);
        // The flag has to rise once and fall once in the failing rows too; otherwise a refused
        // list would leave the registry loading for good.
        EXPECT_EQ(loading, (QList<bool>{true, false}));
        EXPECT_EQ(registry.connectors(), row.connectors);
        EXPECT_EQ(registry.lastError(), row.lastError);
        // Holds for the first three rows. Groups follow the first appearance of their name, so b1,
        // a1, b2 become B with b1 and b2, then A with a1. Two of the three are connected, and the
        // tool survives the refreshes whose list was refused.
        if (row.connectors == groupsBAB) {
            const QList<ConnectorRegistry::Group> groups{{u"B"_s, {groupsBAB[0], groupsBAB[2]}}, {u"A"_s, {groupsBAB[1]}}};
            EXPECT_EQ(registry.grouped(), groups);
            EXPECT_EQ(registry.connectedCount(), 2);
            // Reads the count by name through the meta-object, the way a binding would, besides
            // the direct call above.
            EXPECT_EQ(registry.property("connectedCount").toInt(), 2);
            EXPECT_TRUE(registry.isConnectorTool(u"balance"_s));
        }
    }
    // State after the empty list. The server still offers balance, but with no connector connected
    // the registry no longer has it.
    EXPECT_TRUE(registry.grouped().isEmpty());
    EXPECT_EQ(registry.connectedCount(), 0);
    EXPECT_FALSE(registry.isConnectorTool(u"balance"_s));
}

// Without a server address a refresh sends nothing, empties the list and the tools and leaves the
// reason of an earlier failure and the loading flag alone.
TEST_F(ConnectorRegistryStandinTest, RefreshWithoutAServerSendsNothing)
{
    listFor("[" + standinRecord("b1", "B", true) + "]");
    // Set by the route callback, to show that without an address the route is not even asked for.
    bool resolved = false;
    // Only the address is empty; the callback would return a working route. If the refresh went by
    // the route alone, it would reach the server and find the connected record scripted above.
    ConnectorRegistry serverless(m_network, QString(), [&resolved, this] {
        resolved = true;
        return routeTo(m_server.baseUrl().toString(), token);
    });
    // Fills the registry by hand first, since emptying it could not be observed otherwise. The
    // spies are created afterwards, so they do not pick up signals from this setup.
    serverless.setConnectors({connector("b1", "B", true)});
    serverless.replaceTools(QJsonDocument::fromJson(R"([{"type":"function","function":{"name":"balance"}}])").array());
    QSignalSpy loading(&serverless, &ConnectorRegistry::isLoadingChanged);
    QSignalSpy reasons(&serverless, &ConnectorRegistry::lastErrorChanged);
    // Requests are compared with this count and not with zero, because signing in has already used
    // the same server.
    const qsizetype before = m_server.requests().size();

    ASSERT_TRUE(awaitTask(serverless.refresh()).finished);

    EXPECT_EQ(m_server.requests().size(), before);
    EXPECT_FALSE(resolved);
    EXPECT_TRUE(serverless.connectors().isEmpty());
    EXPECT_TRUE(serverless.toolSchemas().isEmpty());
    EXPECT_FALSE(serverless.isConnectorTool(u"balance"_s));
    EXPECT_TRUE(loading.isEmpty());
    EXPECT_TRUE(reasons.isEmpty());
}

// Connector calls carry the bearer token and the content type, and never the chat client's header.
TEST_F(ConnectorRegistryStandinTest, RefusesCallsWithoutTheTokenOrWithTheClientHeader)
{
    // balance is scripted without a confirmation, so the accepted row gets a plain result.
    const QByteArray body = R"({"tool":"balance","arguments":{}})";
    const QByteArray bearer = "Bearer " + token.toLatin1();
    struct Row {
        const char *name;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
    };
    // The forged token keeps the length and beginning of the real one and differs only in its last
    // two characters. The row with the client header carries a valid token and gets 400 instead of
    // 401, which shows that the header itself is refused.
    const Row rows[] = {
        {"no token", {}, 401},
        {"a forged token", {{"Authorization", bearer.chopped(2) + "AA"}}, 401},
        {"the client header", {{"Authorization", bearer}, {"X-Vantry-Client", "mac-direct"}}, 400},
        {"token and content type", {{"Authorization", bearer}}, 200},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(post(QUrl(url(u"/tools/execute"_s)), "application/json", body, row.headers).status, row.status);
    }
}

// A slug enters a path as one segment: the stand-in reads it back whole from the raw path.
TEST_F(ConnectorRegistryStandinTest, ASlugReachesTheServerAsOneRawSegment)
{
    struct Row {
        const char *slug;
        QByteArray segment;
    };
    // Each slug contains a character that would change the meaning of the path if sent bare: a
    // separator, the start of a query or the start of a fragment. The last already looks encoded,
    // so its percent sign must be encoded again; sent as it is, "%2F" would be read back as a
    // slash.
    const Row rows[] = {{"a/b", "a%2Fb"}, {"a?b", "a%3Fb"}, {"a#b", "a%23b"}, {"%2F", "%252F"}};
    QByteArray records = "[";
    for (const Row &row : rows)
        records += (records.size() > 1 ? "," : "") + standinRecord(row.slug, "G", true);
    listFor(records + "]");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.slug);
        const QString slug = QString::fromLatin1(row.slug);
        const auto page = awaitTask(registry.connect(slug));
        ASSERT_TRUE(page.ok()) << page.errorText().toStdString();
        // Compares the raw path, because after decoding "a%2Fb" could no longer be told from two
        // segments.
        EXPECT_EQ(m_server.requests().constLast().rawPath, "/connectors/" + row.segment + "/connect");
        EXPECT_EQ(m_server.requests().constLast().query, u"return=app"_s);
        // The page sends the browser back with the slug as the stand-in read it.
        const Reply back = get(*page.value);
        // Full decoding is needed for the slug "%2F": it travels as "%252F" and has to come back
        // as exactly "%2F".
        EXPECT_EQ(QUrlQuery(QUrl::fromEncoded(back.location)).queryItemValue(u"app"_s, QUrl::FullyDecoded), slug);

        ASSERT_TRUE(awaitTask(registry.disconnect(slug)).ok());
        // Searches from the newest request backwards, which finds this row's DELETE and not an
        // earlier row's, even if other requests were sent after it.
        const auto deleted = std::find_if(m_server.requests().crbegin(), m_server.requests().crend(),
                                          [](const httpkit::RecordedRequest &r) { return r.method == "DELETE"; });
        ASSERT_NE(deleted, m_server.requests().crend());
        EXPECT_EQ(deleted->rawPath, "/connectors/" + row.segment);
    }
    const qsizetype before = m_server.requests().size();
    // Two dots mean the parent step in a path, and percent-encoding does not normally touch dots,
    // so this slug could not travel as a segment. It is refused before anything is sent, as the
    // unchanged request count shows.
    EXPECT_EQ(awaitTask(registry.connect(u".."_s)).errorText(), u"There is no connector by that name."_s);
    EXPECT_EQ(m_server.requests().size(), before);
}

// The whole sign-in against the stand-in: its page returns to the application, the list shows the
// connector connected after the scripted number of looks, its tools come with it, and unlinking
// takes them away; a sign-in scripted to fail returns as failed.
TEST_F(ConnectorRegistryStandinTest, SignsInThroughTheStandinsPageAndUnlinks)
{
    QString problem;
    auto script = parseConnectorScript(R"({
        "connectors": {"standin-google-user": [
            {"slug": "mail", "name": "Mail", "group": "Mail", "sensitive": false,
             "needsOwnCredentials": false, "connected": false, "status": ""},
            {"slug": "bank", "name": "Bank", "group": "Money", "sensitive": true,
             "needsOwnCredentials": false, "connected": false, "status": ""}]},
        "tools": [{"type": "function", "function": {"name": "send_mail"}, "vantry": {"risk": "outbound"}}],
        "signIn": {"listsUntilConnected": 3, "failing": ["bank"]}
    })", &problem);
    ASSERT_TRUE(script) << problem.toStdString();
    m_server.setConnectorScript(std::move(*script));
    int pauses = 0;
    // Replaces the wait between two looks at the list with one millisecond and counts it. The
    // cancellation token is passed on so that a stopped wait can still end the sleep.
    registry.setPause([&pauses](CancellationToken token) {
        ++pauses;
        return sleepFor(std::chrono::milliseconds(1), token);
    });
    // Counts requests for the list itself. The path must match in full, so connect and disconnect
    // requests, which have longer paths, are left out.
    const auto lists = [this] {
        return std::count_if(m_server.requests().cbegin(), m_server.requests().cend(),
                             [](const httpkit::RecordedRequest &r) { return r.path == u"/connectors"_s; });
    };

    const auto page = awaitTask(registry.connect(u"mail"_s));
    ASSERT_TRUE(page.ok()) << page.errorText().toStdString();
    EXPECT_EQ(page.value->scheme(), u"https"_s);
    registry.beginSignIn(u"mail"_s);
    const Reply back = get(*page.value);
    EXPECT_EQ(back.status, 302);
    EXPECT_EQ(back.location, "vantry://connected?app=mail");
    // The page works once.
    EXPECT_EQ(get(*page.value).status, 404);

    ASSERT_TRUE(registry.handleReturn(QUrl::fromEncoded(back.location)));
    // The looks run asynchronously after handleReturn() has accepted the address, so the end of
    // the wait has to be polled for.
    ASSERT_TRUE(testsupport::waitUntil([this] { return registry.awaiting().isEmpty(); }));
    // Three looks with a pause between each two, so 3 lists and 3 - 1 = 2 pauses. No refresh runs
    // earlier in this test, so all three lists belong to the wait.
    EXPECT_EQ(lists(), 3);
    EXPECT_EQ(pauses, 2);
    EXPECT_TRUE(registry.notYetConnected().isEmpty());
    EXPECT_EQ(registry.connectedCount(), 1);
    EXPECT_TRUE(registry.isConnectorTool(u"send_mail"_s));

    ASSERT_TRUE(awaitTask(registry.disconnect(u"mail"_s)).ok());
    // Nothing here calls refresh(): once disconnect() has finished, the list and the tools are
    // already up to date.
    EXPECT_EQ(registry.connectedCount(), 0);
    EXPECT_TRUE(registry.toolSchemas().isEmpty());
    EXPECT_EQ(awaitTask(registry.disconnect(u"nothing"_s)).errorText(), u"There is no connector named nothing."_s);

    // Even a connector scripted to fail gets its page; the failure shows only in the address the
    // page returns to.
    const auto bankPage = awaitTask(registry.connect(u"bank"_s));
    ASSERT_TRUE(bankPage.ok());
    registry.beginSignIn(u"bank"_s);
    const Reply failed = get(*bankPage.value);
    EXPECT_EQ(failed.location, "vantry://connected?app=bank&status=failed");
    ASSERT_TRUE(registry.handleReturn(QUrl::fromEncoded(failed.location)));
    // Checked without polling, because a return marked as failed settles within handleReturn() and
    // starts no wait.
    EXPECT_TRUE(registry.awaiting().isEmpty());
    EXPECT_EQ(registry.signInFailed(), u"bank"_s);
    EXPECT_EQ(awaitTask(registry.connect(u"unknown"_s)).errorText(), u"There is no connector named unknown."_s);
}
} // namespace
