// Connector sign-in: asking for the page, the wait for the connector to show as connected, the
// browser's return and unlinking, against the fake server.
#include "connectors/ConnectorRegistry.h"

#include "ServerRoute.h"
#include "core/Async.h"
#include "support/Await.h"
#include "support/FakeServer.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

namespace {
// A connectors reply with a single record. Only the slug and the connected flag vary, since these
// tests look at nothing else in it. The slug is inserted without escaping.
QByteArray listWith(const char *slug, bool connected)
{
    return QByteArray(R"({"connectors":[{"slug":")") + slug + R"(","name":"N","group":"G","sensitive":false,)"
        + R"("needsOwnCredentials":false,"connected":)" + (connected ? "true" : "false") + R"(,"status":""}]})";
}

// Drives the registry directly, with no window. The pause hook is the clock of these tests: it
// counts the pauses of a wait and can run an action in the middle of one, so a test can say
// exactly at which look something happens.
class ConnectorSignInTest : public ::testing::Test
{
protected:
    ConnectorSignInTest()
    {
        // Each pause is counted; the row's action runs at the pause it names.
        registry.setPause([this](CancellationToken token) {
            // Counted before the comparison, so 1 names the first pause and an actAtPause of 0
            // never matches.
            ++pauses;
            if (pauses == actAtPause && act)
                act();
            // The action has already run by now, so a wait it ended is still inside this pause,
            // with its own token.
            return sleepFor(std::chrono::milliseconds(1), token);
        });
        server.on("GET", u"/tools"_s, ScriptedReply::json(200, QByteArray(R"({"tools":[]})")));
        // The mark is noted at every sign-in change, including empty values and repeats. A slug
        // that appears once was therefore set once and not signalled again while it stood.
        QObject::connect(&registry, &ConnectorRegistry::signInStateChanged, &registry,
                         [this] { notYetMarks.append(registry.notYetConnected()); });
    }

    // Counts requests since the log was last cleared. The path is compared without the query,
    // which is recorded separately.
    [[nodiscard]] qsizetype requestsTo(const QByteArray &method, const QString &path) const
    {
        return std::count_if(server.requests().cbegin(), server.requests().cend(),
                             [&](const testsupport::RecordedRequest &r) { return r.method == method && r.path == path; });
    }

    // Must come before the registry, which is built from its address.
    FakeServer server;
    QNetworkAccessManager network;
    ConnectorRegistry registry{network, server.baseUrl().toString(),
                               [base = server.baseUrl().toString()] { return routeTo(base); }};
    int pauses = 0;
    int actAtPause = 0;
    std::function<void()> act;
    // Every value the not-yet-connected mark took.
    QStringList notYetMarks;
};

// One wait for "slack": what the server answers, what happens during the wait, and the counts and
// marks expected at its end.
struct WaitRow {
    const char *name;
    // Replies in the order they are served. The last one repeats, so a single entry answers every
    // look.
    QList<ScriptedReply> lists;
    int actAtPause;
    std::function<void(ConnectorRegistry &)> act;
    // Looks at the list over the whole row, including those of a second wait started by the
    // action.
    qsizetype refreshes;
    // A wait pauses between looks and not after the last, so one that runs its course has one
    // pause fewer than it has looks.
    int pauses;
    // The slug expected to carry the mark, or an empty string for none. The same holds for
    // signInFailed.
    const char *notYetConnected;
    const char *signInFailed;
};

// A wait looks at once, then pauses and looks again, up to 30 looks. It ends early when the
// connector shows as connected, when another wait replaces it or when a failed return comes in. A
// list that fails or lacks the connector uses up a look like any other.
TEST_F(ConnectorSignInTest, TheWaitLooksAtTheListUntilTheConnectorIsConnected)
{
    const ScriptedReply unlinked = ScriptedReply::json(200, listWith("slack", false));
    const ScriptedReply linked = ScriptedReply::json(200, listWith("slack", true));
    const ScriptedReply missing = ScriptedReply::json(200, QByteArray(R"({"connectors":[]})"));
    // Connected at the fifth look means 5 requests with 4 pauses between them. A wait replaced at
    // pause 3 has made 3 looks and 3 pauses, and the new one adds its full 30 and 29, giving 33
    // and 32. A failed return at pause 3 adds nothing, so both counts stay at 3.
    const WaitRow rows[] = {
        {"never connected", {unlinked}, 0, {}, 30, 29, "slack", ""},
        {"connected at once", {linked}, 0, {}, 1, 0, "", ""},
        {"connected at the fifth look", {unlinked, unlinked, unlinked, unlinked, linked}, 0, {}, 5, 4, "", ""},
        {"missing from the list", {missing}, 0, {}, 30, 29, "slack", ""},
        {"a failing list still counts", {ScriptedReply::json(500, "{}")}, 0, {}, 30, 29, "slack", ""},
        // The first wait stops at the pause it is in; the second counts from zero.
        {"a second sign-in ends the first", {unlinked}, 3,
         [](ConnectorRegistry &r) { r.waitForConnection(u"notion"_s); }, 3 + 30, 3 + 29, "notion", ""},
        {"a return for the awaited slug counts again", {unlinked}, 5,
         [](ConnectorRegistry &r) { r.handleReturn(QUrl(u"vantry://connected?app=slack"_s)); }, 5 + 30, 5 + 29,
         "slack", ""},
        {"a failed return mid-wait", {unlinked}, 3,
         [](ConnectorRegistry &r) { r.handleReturn(QUrl(u"vantry://connected?app=slack&status=failed"_s)); }, 3, 3,
         "", "slack"},
    };
    for (const WaitRow &row : rows) {
        SCOPED_TRACE(row.name);
        // The request count below must cover this row alone.
        server.clearLog();
        server.onSequence("GET", u"/connectors"_s, row.lists);
        pauses = 0;
        actAtPause = row.actAtPause;
        // Rows without an action hold an empty function, and calling that would throw. Their
        // actAtPause of 0 keeps it from being reached.
        act = [this, &row] { row.act(registry); };
        notYetMarks.clear();

        registry.waitForConnection(u"slack"_s);
        // The slug is awaited as soon as the call returns, before any reply has come in.
        EXPECT_EQ(registry.awaiting(), u"slack"_s);
        // Nothing is awaited any more once the wait has succeeded, run out or failed; the marks
        // checked below tell these apart.
        ASSERT_TRUE(testsupport::waitUntil([this] { return registry.awaiting().isEmpty(); }));
        EXPECT_EQ(requestsTo("GET", u"/connectors"_s), row.refreshes);
        EXPECT_EQ(pauses, row.pauses);
        EXPECT_EQ(registry.notYetConnected(), QString::fromLatin1(row.notYetConnected));
        EXPECT_EQ(registry.signInFailed(), QString::fromLatin1(row.signInFailed));
        // Only the wait that ran out marks its slug, once; an ended one never does.
        EXPECT_EQ(notYetMarks.count(u"slack"_s), QString::fromLatin1(row.notYetConnected) == u"slack"_s ? 1 : 0);
        registry.stopWaiting();
        // Starting a sign-in clears the marks this row left, and the empty slug leaves no
        // connector awaited for the next row.
        registry.beginSignIn({});
    }
}

// Each row starts from a sign-in of "slack" under way.
TEST_F(ConnectorSignInTest, TakesOnlyConnectorReturnsAndFollowsTheirStatus)
{
    // The list never shows the connector as connected, so only the return under test can change
    // what is awaited.
    server.on("GET", u"/connectors"_s, ScriptedReply::json(200, listWith("slack", false)));
    struct Row {
        const char *name;
        const char *url;
        // What handleReturn gives back: whether the address was a connector return at all, not
        // whether it changed anything.
        bool taken;
        const char *awaiting;
        const char *failed;
    };
    // The slug is lower-cased, so "Notion" waits as "notion", but the status is compared exactly:
    // only "failed" stops the wait, while "FAILED" and "done" go on waiting. Without a slug the
    // return is taken and "slack" stays awaited, even with a failed status. A wrong host or scheme
    // is not taken.
    const Row rows[] = {
        {"capitals wait lower-cased", "vantry://connected?app=Notion", true, "notion", ""},
        {"a failed return stops the wait", "vantry://connected?app=slack&status=failed", true, "", "slack"},
        {"FAILED in capitals waits", "vantry://connected?app=slack&status=FAILED", true, "slack", ""},
        {"another status waits", "vantry://connected?app=slack&status=done", true, "slack", ""},
        {"no app: taken, nothing changes", "vantry://connected?status=failed", true, "slack", ""},
        {"an empty app: taken, nothing changes", "vantry://connected?app=", true, "slack", ""},
        {"another host", "vantry://other?app=notion", false, "slack", ""},
        {"another scheme", "https://connected/?app=notion", false, "slack", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Puts every row in the same state. A plain return also clears the failed mark that an
        // earlier row may have left.
        ASSERT_TRUE(registry.handleReturn(QUrl(u"vantry://connected?app=slack"_s)));
        ASSERT_EQ(registry.awaiting(), u"slack"_s);
        EXPECT_EQ(registry.handleReturn(QUrl(QString::fromLatin1(row.url))), row.taken);
        EXPECT_EQ(registry.awaiting(), QString::fromLatin1(row.awaiting));
        EXPECT_EQ(registry.signInFailed(), QString::fromLatin1(row.failed));
        EXPECT_TRUE(registry.notYetConnected().isEmpty());
        registry.stopWaiting();
    }
}

TEST_F(ConnectorSignInTest, ConnectClearsTheMarksBeforeItsReplyAndReturnsTheHttpsPage)
{
    const QByteArray page = R"({"redirectUrl":"https://apps.example.com/sign-in?state=s"})";
    // The delay leaves a gap between sending and reply in which the cleared marks can be checked.
    server.on("POST", u"/connectors/slack/connect"_s,
              ScriptedReply{200, {{"Content-Type", "application/json"}}, page, std::chrono::milliseconds(50)});
    // The two ways to get a mark: a return that failed, and a wait that ran out.
    const std::function<void()> marks[] = {
        [this] { registry.handleReturn(QUrl(u"vantry://connected?app=slack&status=failed"_s)); },
        [this] {
            server.on("GET", u"/connectors"_s, ScriptedReply::json(200, listWith("slack", false)));
            registry.waitForConnection(u"slack"_s);
            ASSERT_TRUE(testsupport::waitUntil([this] { return !registry.notYetConnected().isEmpty(); }));
        },
    };
    for (const auto &mark : marks) {
        mark();
        // Without a mark to begin with, the checks that connect clears it would pass for nothing.
        ASSERT_FALSE(registry.signInFailed().isEmpty() && registry.notYetConnected().isEmpty());
        // The task is kept and not awaited yet. The two checks that follow rely on connect
        // clearing the marks during the call itself.
        auto connecting = registry.connect(u"slack"_s);
        EXPECT_TRUE(registry.signInFailed().isEmpty());
        EXPECT_TRUE(registry.notYetConnected().isEmpty());
        const auto done = awaitTask(std::move(connecting));
        ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
        EXPECT_EQ(*done.value, QUrl(u"https://apps.example.com/sign-in?state=s"_s));
        // Connecting alone marks nothing as awaited.
        EXPECT_TRUE(registry.awaiting().isEmpty());
    }
    // Connecting sends nothing after its own request, so the last one in the log is the POST.
    const testsupport::RecordedRequest &sent = server.requests().constLast();
    EXPECT_EQ(sent.query, u"return=app"_s);
    EXPECT_EQ(sent.body, "{}");
}

// The address comes from the server's reply and goes on to a browser, so connect gives back only
// an https address with a host and no user name or password. Anything else ends in an error text.
TEST_F(ConnectorSignInTest, ConnectTakesOnlyAnHttpsPageWithoutALogin)
{
    const QString notAPage = u"That connector did not return a sign-in page."_s;
    struct Row {
        const char *name;
        ScriptedReply reply;
        QString expected; // the page, or the error's text
        bool ok;
    };
    const auto page = [](const char *address) {
        return ScriptedReply::json(200, QByteArray(R"({"redirectUrl":")") + address + "\"}");
    };
    // A reply without redirectUrl counts as unreadable, which is a different error from an address
    // that is refused. When the server itself refuses, its own message is passed through.
    const Row rows[] = {
        {"https", page("https://apps.example.com/a"), u"https://apps.example.com/a"_s, true},
        {"http", page("http://apps.example.com/a"), notAPage, false},
        {"file", page("file:///etc/passwd"), notAPage, false},
        {"javascript", page("javascript:alert(1)"), notAPage, false},
        {"a user name", page("https://me@apps.example.com/a"), notAPage, false},
        {"a password", page("https://:secret@apps.example.com/a"), notAPage, false},
        {"no host", page("https:///a"), notAPage, false},
        {"not a URL", page("sign in here"), notAPage, false},
        {"no redirectUrl", ScriptedReply::json(200, QByteArray("{}")), u"The server's reply could not be read."_s,
         false},
        {"the server's refusal", ScriptedReply::json(403, QByteArray(R"({"error":{"message":"Not on your plan."}})")),
         u"Not on your plan."_s, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.on("POST", u"/connectors/slack/connect"_s, row.reply);
        const auto done = awaitTask(registry.connect(u"slack"_s));
        // Most rows are meant to fail, so this asks only that the task ended, not that it
        // succeeded.
        ASSERT_TRUE(done.finished);
        if (row.ok)
            EXPECT_EQ(done.value, QUrl(row.expected));
        else
            EXPECT_EQ(done.errorText(), row.expected);
    }
}

// An empty slug or a dot segment would change which path the request reaches, since "." and ".."
// are resolved away in a URL. Both calls must therefore fail before sending.
TEST_F(ConnectorSignInTest, ASlugThatNamesNoSegmentSendsNothing)
{
    for (const QString &slug : {QString(), u"."_s, u".."_s}) {
        SCOPED_TRACE(slug.toStdString());
        const auto connected = awaitTask(registry.connect(slug));
        EXPECT_EQ(connected.errorText(), u"There is no connector by that name."_s);
        const auto disconnected = awaitTask(registry.disconnect(slug));
        EXPECT_EQ(disconnected.errorText(), u"There is no connector by that name."_s);
    }
    // Counts every request of the loop, for connect and disconnect alike.
    EXPECT_EQ(server.requestCount(), 0);
}

// Unlinks twice, first refused and then accepted, and follows the list requests in between.
TEST_F(ConnectorSignInTest, OnlyASuccessfulDisconnectRefreshes)
{
    server.on("GET", u"/connectors"_s, ScriptedReply::json(200, listWith("slack", false)));
    server.on("DELETE", u"/connectors/slack"_s,
              ScriptedReply::json(502, QByteArray(R"({"error":{"message":"Try again later."}})")));
    const auto failed = awaitTask(registry.disconnect(u"slack"_s));
    EXPECT_EQ(failed.errorText(), u"Try again later."_s);
    EXPECT_EQ(requestsTo("GET", u"/connectors"_s), 0);
    // The list was never loaded in this test, so it is still empty after the refusal.
    EXPECT_TRUE(registry.connectors().isEmpty());

    server.on("DELETE", u"/connectors/slack"_s, ScriptedReply{204, {}, {}, {}});
    ASSERT_TRUE(awaitTask(registry.disconnect(u"slack"_s)).ok());
    // The refresh is part of the disconnect task: once that has ended, the request is logged and
    // the list below is filled.
    EXPECT_EQ(requestsTo("GET", u"/connectors"_s), 1);
    ASSERT_EQ(registry.connectors().size(), 1);
    // Request 0 is the refused DELETE and request 1 the accepted one, as the refusal caused no
    // refresh between them.
    EXPECT_TRUE(server.requests().at(1).body.isEmpty());
    // Unlinking changes no sign-in mark.
    EXPECT_TRUE(registry.awaiting().isEmpty());
}
} // namespace
