/*
 * Signs in with Microsoft through a broker that a fake TLS server plays, and checks the requests
 * sent and the session that results. A sign-in asks the broker's provider list whether Microsoft
 * is offered, opens a login page, takes the code from the return URL and trades it at the token
 * endpoint. The first two tests script the replies, wait for the page and hand back the return
 * themselves; the last one has a browser that really loads the page and follows its redirect.
 */
#include "account/GoogleOAuth.h"

#include "account/SignInFixture.h"
#include "account/SignInTokens.h"
#include "core/Network.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using signintest::jwt;
using testsupport::awaitTask;
using testsupport::ScriptedReply;

namespace {
const QString brokerID = u"vantry-broker-test"_s;
const QString waiting = u"Microsoft sign-in is waiting for app registration. Please use Google for now."_s;
const QString notCompleted = u"Microsoft sign-in could not be completed. Please try again."_s;

class MicrosoftSignInTest : public SignInFixture
{
protected:
    // The settings take their addresses from the server, so it has to speak TLS before they are
    // made: a plain http address is refused, as a later test shows.
    void SetUp() override { ASSERT_TRUE(server.useTls()); }

    // The server address has a path; the broker lives at its origin all the same.
    [[nodiscard]] SignInSettings brokerSettings() const
    {
        SignInSettings s = settings();
        s.serverAddress = server.url(u"/api/v1/"_s).toString();
        s.brokerClientID = brokerID;
        return s;
    }

    // A full token reply around these claims. The expiry is in milliseconds since the epoch:
    // 1767225600000 is 20454 days of 86400000 ms, midnight UTC on 1 January 2026, which the
    // session is compared with below.
    static QJsonObject tokenReply(const QJsonObject &claims, double expiresAt = 1767225600000.0)
    {
        return {{u"token"_s, jwt(claims)}, {u"expiresAt"_s, expiresAt}, {u"email"_s, u"ada@example.com"_s},
                {u"name"_s, u"Ada Lovelace"_s}};
    }

    QList<testsupport::RecordedRequest> requestsTo(const QString &path) const
    {
        QList<testsupport::RecordedRequest> found;
        for (const auto &request : server.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }
};
} // namespace

TEST_F(MicrosoftSignInTest, TheBrokersAnswers)
{
    const QJsonObject account{{u"sub"_s, u"ms-1"_s}, {u"aud"_s, brokerID}};
    // One broker and how the sign-in should end. An empty error means success; rows expected to
    // end before the code exchange leave the token reply at its default.
    struct Row {
        const char *name;
        ScriptedReply providers;
        ScriptedReply token;
        bool developer = false;
        bool cancel = false;
        QString error;
    };
    // The two statuses are treated differently: a provider list sent with 503 still counts if its
    // body has microsoft as the boolean true, while a token reply has to be exactly 200, so 201
    // fails. The audience must be the broker client ID as a plain string in the same case, and the
    // reply must bring a subject and an expiry that fits a date.
    const Row rows[] = {
        {"starting server that offers it", ScriptedReply::json(503, QJsonObject{{u"microsoft"_s, true}}),
         ScriptedReply::json(200, tokenReply(account)), false, false, {}},
        {"developer", ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}),
         ScriptedReply::json(200, tokenReply(account)), true, false, {}},
        {"not offered", ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, false}}), {}, false, false, waiting},
        {"no member", ScriptedReply::json(200, QJsonObject{{u"google"_s, true}}), {}, false, false, waiting},
        {"offered as text", ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, u"true"_s}}), {}, false, false, waiting},
        {"not JSON", ScriptedReply::text(200, "<html>"), {}, false, false, waiting},
        {"token created, not OK", ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}),
         ScriptedReply::json(201, tokenReply(account)), false, false, notCompleted},
        {"audience in other case", ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}),
         ScriptedReply::json(200, tokenReply({{u"sub"_s, u"ms-1"_s}, {u"aud"_s, brokerID.toUpper()}})), false, false, notCompleted},
        {"audience as a list", ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}),
         ScriptedReply::json(200, tokenReply({{u"sub"_s, u"ms-1"_s}, {u"aud"_s, QJsonArray{brokerID}}})), false, false, notCompleted},
        {"no account", ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}),
         ScriptedReply::json(200, tokenReply({{u"aud"_s, brokerID}})), false, false, notCompleted},
        {"no expiry", ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}),
         ScriptedReply::json(200, QJsonObject{{u"token"_s, jwt(account)}}), false, false, notCompleted},
        {"an expiry no clock holds", ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}),
         ScriptedReply::json(200, tokenReply(account, 1e300)), false, false, notCompleted},
        {"cancelled page", ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}), {}, false, true,
         u"Sign-in was cancelled."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearLog();
        opened.clear();
        server.on("GET", u"/auth/providers"_s, row.providers);
        server.on("POST", u"/cli/token"_s, row.token);
        // Needed for its effect on the key store: it removes the stored session and loads the
        // store again, so a row after a successful one does not start signed in.
        auto auth = makeAuth(std::nullopt);
        GoogleOAuth broker(&store, &browser, brokerSettings());
        auto running = broker.signInWithMicrosoft(row.developer);
        // A sign-in refused at the provider list opens no page, so the wait also stops when the
        // task is done; otherwise it would run into the timeout.
        testsupport::waitUntil([&] { return !opened.isEmpty() || running.isReady(); });
        if (!opened.isEmpty()) {
            if (row.cancel)
                browser.cancel();
            else
                broker.handleReturn(callback(u"code=the-code&state="_s + pageItem(u"state"_s)));
        }
        const auto result = awaitTask(std::move(running));
        EXPECT_EQ(result.errorText(), row.error);
        EXPECT_EQ(requestsTo(u"/auth/providers"_s).size(), 1);
        for (const auto &request : server.requests())
            EXPECT_FALSE(request.hasHeader("Authorization"));
        if (!row.error.isEmpty()) {
            EXPECT_FALSE(broker.session().has_value());
            continue;
        }
        // The login page at the origin, with the challenge of the verifier sent to "cli/token".
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.constFirst().path(), u"/native/login"_s);
        EXPECT_EQ(opened.constFirst().scheme(), u"https"_s);
        const auto items = QUrlQuery(opened.constFirst()).queryItems();
        // The items are checked by position, so the count is asserted before indexing. Item 3 is
        // the code challenge, compared further down with the verifier.
        ASSERT_EQ(items.size(), 5);
        EXPECT_EQ(items[0], qMakePair(u"provider"_s, u"microsoft"_s));
        EXPECT_EQ(items[1], qMakePair(u"platform"_s, u"mac-direct"_s));
        EXPECT_EQ(items[2].first, u"state"_s);
        EXPECT_EQ(items[2].second.size(), 43);
        EXPECT_EQ(items[4], qMakePair(u"developer"_s, row.developer ? u"1"_s : u"0"_s));
        const auto token = requestsTo(u"/cli/token"_s);
        ASSERT_EQ(token.size(), 1);
        EXPECT_EQ(token.constFirst().header("Content-Type"), QByteArray("application/json"));
        const QJsonObject sent = token.constFirst().json().object();
        EXPECT_EQ(sent.value(u"code"_s).toString(), u"the-code"_s);
        EXPECT_EQ(GoogleOAuth::codeChallenge(sent.value(u"verifier"_s).toString()), items[3].second);

        const GoogleSession &session = *broker.session();
        EXPECT_EQ(session.authProvider, u"microsoft"_s);
        EXPECT_EQ(session.userID, u"ms-1"_s);
        // The broker issues one token, which serves as both access and ID token, and nothing to
        // refresh it with.
        EXPECT_EQ(session.accessToken, jwt(account));
        EXPECT_EQ(session.idToken, jwt(account));
        EXPECT_EQ(session.refreshToken, std::nullopt);
        EXPECT_EQ(session.givenName, std::nullopt);
        EXPECT_TRUE(session.scopes.isEmpty());
        EXPECT_EQ(session.expiresAt, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
        EXPECT_EQ(session.name, u"Ada Lovelace"_s);
    }
}

// Email and name are optional, unlike the subject and the expiry: their absence leaves nullopt,
// not an empty string, and the sign-in still succeeds.
TEST_F(MicrosoftSignInTest, AReplyWithoutEmailOrNameGivesASessionWithoutThem)
{
    server.on("GET", u"/auth/providers"_s, ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}));
    server.on("POST", u"/cli/token"_s,
              ScriptedReply::json(200, QJsonObject{{u"token"_s, jwt({{u"sub"_s, u"ms-2"_s}, {u"aud"_s, brokerID}})},
                                                   {u"expiresAt"_s, 1767225600000.0}}));
    GoogleOAuth broker(&store, &browser, brokerSettings());
    auto running = broker.signInWithMicrosoft(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !opened.isEmpty(); }));
    broker.handleReturn(callback(u"code=c&state="_s + pageItem(u"state"_s)));
    const auto result = awaitTask(std::move(running));
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    EXPECT_EQ(result.value->email, std::nullopt);
    EXPECT_EQ(result.value->name, std::nullopt);
}

// Each settings object breaks one precondition: the Google client ID, https, or a server address.
// The three share one message, and the sign-in ends before the provider list is asked for.
TEST_F(MicrosoftSignInTest, WithoutAClientIDOrAnHttpsServerNothingIsSent)
{
    const QString notConfigured = u"This build has no Google client ID. Add GoogleClientID to Info.plist."_s;
    SignInSettings noClient = brokerSettings();
    noClient.clientID.clear();
    SignInSettings plainHttp = brokerSettings();
    plainHttp.serverAddress = u"http://127.0.0.1:%1"_s.arg(server.port());
    SignInSettings noServer = brokerSettings();
    noServer.serverAddress.clear();
    for (const SignInSettings &s : {noClient, plainHttp, noServer}) {
        GoogleOAuth broker(&store, &browser, s);
        EXPECT_EQ(awaitTask(broker.signInWithMicrosoft(false)).errorText(), notConfigured);
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MicrosoftSignInTest, OneSignInEndToEndThroughTheBrokersLoginPage)
{
    // A browser that loads the login page and follows its redirect, which leads back to the app.
    QNetworkAccessManager web;
    // The broker needs its browser at construction and the browser needs the broker for the
    // return, so the lambda captures this pointer by reference and it is filled in afterwards.
    GoogleOAuth *target = nullptr;
    BrowserAuthSession following([&](const QUrl &page) {
        QNetworkRequest request(page);
        // The redirect leads to the app's callback URL, which is not a page to load. With the
        // manual policy the reply finishes at the 302 and its Location header can be handed over.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = web.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [&target, reply] {
            reply->deleteLater();
            target->handleReturn(reply->header(QNetworkRequest::LocationHeader).toUrl());
        });
        return true;
    });
    server.on("GET", u"/auth/providers"_s, ScriptedReply::json(200, QJsonObject{{u"microsoft"_s, true}}));
    // The broker's page would run Microsoft's sign-in; here it sends the user straight back.
    server.on("GET", u"/native/login"_s, ScriptedReply::json(500, QByteArray()));
    // The redirect has to carry the state of the very request it answers, known only on arrival.
    // This depends on the signal coming before the server looks up its reply; otherwise the 500
    // would go out, with no Location.
    QObject::connect(&server, &testsupport::FakeServer::requestReceived, &server, [this] {
        const auto &last = server.requests().constLast();
        if (last.path != u"/native/login"_s)
            return;
        const QString state = QUrlQuery(last.query).queryItemValue(u"state"_s);
        server.on("GET", u"/native/login"_s, ScriptedReply::redirect(302, callback(u"code=broker-code&state="_s + state)));
    });
    // The expiry lies an hour ahead, so the token is still current when freshIDToken() is asked
    // for it below.
    server.on("POST", u"/cli/token"_s,
              ScriptedReply::json(200, tokenReply({{u"sub"_s, u"ms-9"_s}, {u"aud"_s, brokerID}},
                                                  double(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000))));
    GoogleOAuth broker(&store, &following, brokerSettings());
    target = &broker;
    const auto result = awaitTask(broker.signInWithMicrosoft(false));
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    EXPECT_EQ(broker.session()->userID, u"ms-9"_s);
    // The key store may lag behind the end of the sign-in, so its content is waited for.
    EXPECT_TRUE(testsupport::waitUntil([&] { return storeHolds(broker); }));
    // The token is the bearer credential while it lasts.
    EXPECT_EQ(*awaitTask(broker.freshIDToken()).value, broker.session()->idToken);
}
