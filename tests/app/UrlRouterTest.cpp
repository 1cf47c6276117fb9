/*
 * Opens URLs on a UrlRouter joined to a GoogleOAuth and a ConnectorRegistry, and checks which of
 * them takes each one. What neither takes must leave a single log line with the query and fragment
 * cut off. The fixture replaces the registry's pause with a counted sleep, so a test can tell when
 * the wait begun by a connector return is over. One test sends a table of URLs with no sign-in
 * running, the other returns to a sign-in that is waiting.
 */
#include "app/UrlRouter.h"

#include "account/SignInFixture.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Async.h"
#include "support/LogCapture.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<APIEndpoint::Route> noRoute()
{
    throw std::runtime_error("the router sends nothing");
    // Never reached, but a co_return makes this a coroutine, so the exception travels in the task
    // to whoever awaits it instead of leaving the call itself.
    co_return APIEndpoint::Route{};
}

class UrlRouterTest : public SignInFixture
{
protected:
    UrlRouterTest()
    {
        // A connector return starts a wait; its pauses are counted so the test can see them end.
        connectors.setPause([this](CancellationToken token) -> QCoro::Task<> {
            ++pausing;
            auto sleeping = sleepFor(std::chrono::hours(1), token);
            try {
                co_await std::move(sleeping);
            } catch (...) {
                // The count falls only when the sleep throws, and the rethrow lets the waiting
                // code see the cancellation too.
                --pausing;
                throw;
            }
        });
    }

    // Declared before connectors, so it outlives the registry whose pauses change it.
    int pausing = 0;
    QNetworkAccessManager network;
    ConnectorRegistry connectors{network, QString(), [] { return noRoute(); }};
    std::unique_ptr<GoogleOAuth> auth = makeAuth(std::nullopt);
    UrlRouter router{*auth, connectors};
};
} // namespace

TEST_F(UrlRouterTest, SignInAndConnectorReturnsAreTakenAndTheRestLoggedWithoutQuery)
{
    const QString signInReturn = GoogleOAuth::redirectURI(QString::fromLatin1(signintest::clientID));
    struct Row {
        const char *name;
        QString url;
        // The router's one log line; empty for none.
        QString logged;
        // Only the connector return changes the connector awaited.
        QString awaitedConnector;
    };
    // The rows share one router and run in order: the first sets the awaited connector to notion,
    // and the others show that it stays so.
    const Row rows[] = {
        {"a connector return, silently", u"vantry://connected?app=notion"_s, QString(), u"notion"_s},
        {"another vantry host", u"vantry://other/path?token=secret-1#frag"_s, u"[Router] unhandled URL: vantry://other/path"_s,
         u"notion"_s},
        {"a web address", u"https://example.com/a/b?code=secret-2"_s,
         u"[Router] unhandled URL: https://example.com/a/b"_s, u"notion"_s},
        {"a late sign-in return", signInReturn + u"?code=secret-3&state=secret-4"_s, QString(), u"notion"_s},
    };
    const qsizetype windows = QGuiApplication::topLevelWindows().size();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        router.open(QUrl(row.url));
        const QStringList routed = log.matching(u"[Router]"_s);
        EXPECT_EQ(routed, row.logged.isEmpty() ? QStringList() : QStringList{row.logged});
        EXPECT_TRUE(log.matching(u"secret"_s).isEmpty());
        EXPECT_EQ(connectors.awaiting(), row.awaitedConnector);
    }
    // The router never opens a window of its own.
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), windows);
    // The sleep lasts an hour, so a count back at zero here comes from the cancellation and not
    // from a pause that ran out.
    connectors.stopWaiting();
    EXPECT_TRUE(testsupport::waitUntil([this] { return pausing == 0; }));
}

TEST_F(UrlRouterTest, ASignInReturnReachesTheSignInWaitingForIt)
{
    auto running = auth->signIn();
    ASSERT_TRUE(testsupport::waitUntil([this] { return !opened.isEmpty(); }));
    testsupport::LogCapture log;
    // The nonce and the state belong to the sign-in under way, so they can be read only once its
    // page has been opened.
    server.on("POST", u"/token"_s,
              testsupport::ScriptedReply::json(
                  200, QJsonObject{{u"access_token"_s, u"a"_s},
                                   {u"id_token"_s, signintest::jwt(signintest::googleClaims(u"user-2"_s, pageItem(u"nonce"_s)))}}));
    router.open(callback(u"code=c&state="_s + pageItem(u"state"_s)));
    const auto result = testsupport::awaitTask(std::move(running));
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    EXPECT_EQ(auth->session()->userID, u"user-2"_s);
    EXPECT_TRUE(log.matching(u"Router"_s).isEmpty());
}
