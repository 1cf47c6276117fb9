/*
 * Drives token renewal, sign-out and session storage in GoogleOAuth against a scripted HTTP server
 * and a secret store. A typical test scripts the /token route, builds an auth object around a
 * session with a chosen remaining lifetime, awaits a call, then compares the result, the session
 * left in memory and the stored copy. The route has to be scripted before the call that sends the
 * request, and store writes finish later than the call, so they are polled for. The last test
 * swaps the in-memory backend for the desktop's Secret Service and reads the session back through
 * new store objects.
 */
#include "account/GoogleOAuth.h"

#include "account/SignInFixture.h"
#include "account/SignInTokens.h"
#include "platform/KeychainManager.h"
#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using signintest::googleClaims;
using signintest::jwt;
using testsupport::awaitTask;
using testsupport::ScriptedReply;

namespace {
GoogleSession session(qint64 secondsLeft, const QString &user = u"user-1"_s)
{
    GoogleSession s;
    s.accessToken = u"old-access"_s;
    s.refreshToken = u"refresh-"_s + user;
    s.idToken = u"old-id"_s;
    s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(secondsLeft);
    s.scopes = {u"openid"_s};
    s.userID = user;
    s.email = user + u"@example.com"_s;
    return s;
}

// Starts from valid claims for the user and lets extra overwrite them key by key, since insert
// replaces an existing key. A row can thus spoil one claim, such as aud, and leave the others
// valid.
QJsonObject claimsWith(const QString &user, const QJsonObject &extra)
{
    QJsonObject claims = googleClaims(user);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        claims.insert(it.key(), it.value());
    return claims;
}

using GoogleOAuthTest = SignInFixture;
} // namespace

TEST_F(GoogleOAuthTest, ATokenWithMoreThanAMinuteLeftNeedsNoRequest)
{
    // One second above the limit: the clock may move on a little before the check without the
    // token counting as expiring.
    auto auth = makeAuth(session(61));
    const auto token = awaitTask(auth->freshIDToken());
    ASSERT_TRUE(token.ok()) << token.errorText().toStdString();
    EXPECT_EQ(*token.value, u"old-id"_s);
    EXPECT_EQ(*awaitTask(auth->freshIDToken(u"user-1"_s)).value, u"old-id"_s);
    // Another account's caller is refused at once.
    EXPECT_EQ(awaitTask(auth->freshIDToken(u"user-2"_s)).errorText(),
              u"Another Google account was signed in, so this stopped."_s);
    // Covers the three calls above, the refused one included.
    EXPECT_EQ(server.requestCount(), 0);

    // Without a session the answer depends on the question: a caller naming no account hears that
    // nobody is signed in, while one naming an account hears that the account changed.
    auto nobody = makeAuth(std::nullopt);
    EXPECT_EQ(awaitTask(nobody->freshIDToken()).errorText(), u"You are not signed in with Google."_s);
    EXPECT_EQ(awaitTask(nobody->freshIDToken(u"user-1"_s)).errorText(),
              u"Another Google account was signed in, so this stopped."_s);
    // Renewing without a session is a different failure.
    EXPECT_EQ(awaitTask(nobody->refresh()).errorText(), u"Your Google sign-in has expired. Sign in again."_s);
}

TEST_F(GoogleOAuthTest, AnExpiringTokenIsRenewedOnceForEveryoneWaiting)
{
    // The token is made once and kept, because the same text is both sent by the server and
    // expected by every caller further down.
    const QString newToken = jwt(claimsWith(u"user-1"_s, {{u"email"_s, u"new@example.com"_s}}));
    server.on("POST", u"/token"_s,
              ScriptedReply::json(200, QJsonObject{{u"access_token"_s, u"new-access"_s},
                                                   {u"id_token"_s, newToken},
                                                   {u"expires_in"_s, 3599},
                                                   {u"scope"_s, u"openid  email"_s}}));
    auto auth = makeAuth(session(60)); // exactly a minute left: renewed first
    // The tasks are collected first and awaited later, so that all eleven calls are under way
    // together. Awaiting each inside the first loop would let the first renewal finish and prove
    // nothing about sharing it.
    std::vector<QCoro::Task<QString>> calls;
    for (int i = 0; i < 10; ++i)
        calls.push_back(auth->freshIDToken());
    calls.push_back(auth->freshIDToken(u"user-1"_s));
    for (auto &call : calls) {
        // A task can only be moved, so the vector's element is given up to the awaiting helper
        // here.
        const auto result = awaitTask(std::move(call));
        ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
        EXPECT_EQ(*result.value, newToken);
    }
    // Eleven callers, one request: those who came while the renewal was running got its result.
    ASSERT_EQ(server.requestCount(), 1);
    const auto &request = server.requests().constFirst();
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const QUrlQuery form(QString::fromUtf8(request.body));
    EXPECT_EQ(form.queryItemValue(u"client_id"_s), QString::fromLatin1(signintest::clientID));
    EXPECT_EQ(form.queryItemValue(u"refresh_token"_s), u"refresh-user-1"_s);
    EXPECT_EQ(form.queryItemValue(u"grant_type"_s), u"refresh_token"_s);

    const GoogleSession &renewed = *auth->session();
    EXPECT_EQ(renewed.accessToken, u"new-access"_s);
    EXPECT_EQ(renewed.refreshToken, u"refresh-user-1"_s); // Google sends none on a refresh
    // The reply separates the scopes with two spaces; the empty piece between them must not become
    // a third scope.
    EXPECT_EQ(renewed.scopes, (QStringList{u"openid"_s, u"email"_s}));
    EXPECT_EQ(renewed.email, u"new@example.com"_s);
    // The reply grants 3599 seconds, so a bound of 3500 leaves about 99 seconds for a slow test
    // run.
    EXPECT_GT(renewed.expiresAt, QDateTime::currentDateTimeUtc().addSecs(3500));
    // The renewed session reaches the store asynchronously, hence the wait instead of a direct
    // check.
    EXPECT_TRUE(testsupport::waitUntil([&] { return storeHolds(*auth); }));
}

TEST_F(GoogleOAuthTest, ARenewalWithoutNewTokensKeepsTheOldOnes)
{
    // Only the access token comes back. ID token, scopes, email and user ID must then be carried
    // over from the session being renewed.
    server.on("POST", u"/token"_s, ScriptedReply::json(200, QJsonObject{{u"access_token"_s, u"a2"_s}}));
    auto auth = makeAuth(session(0));
    const auto token = awaitTask(auth->freshIDToken());
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(*token.value, u"old-id"_s);
    EXPECT_EQ(auth->session()->email, u"user-1@example.com"_s);
    EXPECT_EQ(auth->session()->userID, u"user-1"_s);
    EXPECT_EQ(auth->session()->scopes, QStringList{u"openid"_s});
    // With no expires_in in the reply the new lifetime is taken as 3600 seconds. The lower bound
    // of 3590 allows ten seconds to pass between the renewal and this measurement.
    const qint64 lifetime = QDateTime::currentDateTimeUtc().secsTo(auth->session()->expiresAt);
    EXPECT_GE(lifetime, 3590);
    EXPECT_LE(lifetime, 3600);
}

TEST_F(GoogleOAuthTest, RefusedRenewalsSayWhy)
{
    // One refused renewal: the server's reply, the exact text the caller sees, and whether the
    // session is dropped because of it.
    struct Row {
        const char *name;
        ScriptedReply reply;
        QString error;
        bool signedOutAfter;
    };
    // Wraps claims in an otherwise successful reply, so that the HTTP status and the access token
    // give no ground for refusal and only the ID token does.
    const auto idTokenReply = [](const QJsonObject &claims) {
        return ScriptedReply::json(200, QJsonObject{{u"access_token"_s, u"a2"_s}, {u"id_token"_s, jwt(claims)}});
    };
    // Only invalid_grant ends the session, and its message replaces the server's description.
    // Other refusals join error and description with a colon, or fall back to the HTTP status when
    // the body gives neither. A 200 reply that cannot be parsed, or whose ID token fails a check,
    // is reported as unreadable and leaves the user signed in.
    const Row rows[] = {
        {"revoked refresh token",
         ScriptedReply::json(400, QJsonObject{{u"error"_s, u"invalid_grant"_s}, {u"error_description"_s, u"Token has been expired or revoked."_s}}),
         u"Your Google sign-in has expired. Sign in again."_s, true},
        {"other refusal with both fields",
         ScriptedReply::json(401, QJsonObject{{u"error"_s, u"invalid_client"_s}, {u"error_description"_s, u"Unknown client."_s}}),
         u"Google: invalid_client: Unknown client."_s, false},
        {"refusal without a body", ScriptedReply::text(503, "down"), u"Google returned HTTP 503."_s, false},
        {"success that cannot be read", ScriptedReply::text(200, "<html>"), u"Google's reply could not be read."_s, false},
        {"ID token for another client", idTokenReply(claimsWith(u"user-1"_s, {{u"aud"_s, u"other.apps.googleusercontent.com"_s}})),
         u"Google's reply could not be read."_s, false},
        {"ID token of a foreign issuer", idTokenReply(claimsWith(u"user-1"_s, {{u"iss"_s, u"https://evil.example"_s}})),
         u"Google's reply could not be read."_s, false},
        {"expired ID token", idTokenReply(claimsWith(u"user-1"_s, {{u"exp"_s, 1000}})),
         u"Google's reply could not be read."_s, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.on("POST", u"/token"_s, row.reply);
        // Ten seconds is below the one-minute limit, so freshIDToken has to go through a renewal.
        auto auth = makeAuth(session(10));
        const auto result = awaitTask(auth->freshIDToken());
        EXPECT_EQ(result.errorText(), row.error);
        EXPECT_EQ(!auth->session().has_value(), row.signedOutAfter);
        // The guard also protects the dereference, as the revoked row leaves no session to look
        // into. For the others the old access token shows that nothing from the failed reply, such
        // as "a2", was taken over.
        if (!row.signedOutAfter) {
            EXPECT_EQ(auth->session()->accessToken, u"old-access"_s);
        }
        EXPECT_TRUE(testsupport::waitUntil([&] { return storeHolds(*auth); }));
    }

    // A session with no refresh token fails with the same message as a revoked one. The route
    // still answers as in the last row, whose error would read differently, so the text also shows
    // that this reply played no part.
    GoogleSession noRefresh = session(10);
    noRefresh.refreshToken.reset();
    auto auth = makeAuth(noRefresh);
    EXPECT_EQ(awaitTask(auth->freshIDToken()).errorText(), u"Your Google sign-in has expired. Sign in again."_s);
}

TEST_F(GoogleOAuthTest, InvalidGrantAfterAnotherAccountSignedInKeepsThatAccount)
{
    // The refresh of user-1 is answered late; meanwhile user-2 signs in.
    ScriptedReply revoked = ScriptedReply::json(400, QJsonObject{{u"error"_s, u"invalid_grant"_s}});
    // The delay keeps the first renewal open long enough for a whole sign-in to complete in
    // between.
    revoked.delay = std::chrono::seconds(1);
    server.on("POST", u"/token"_s, revoked);
    auto auth = makeAuth(session(0));
    auto renewing = auth->freshIDToken();
    // The request must have arrived before the route is scripted again; otherwise user-1's renewal
    // could be given the reply meant for user-2's sign-in.
    ASSERT_TRUE(server.waitForRequests(1));

    server.on("POST", u"/token"_s,
              ScriptedReply::json(200, QJsonObject{{u"access_token"_s, u"b-access"_s},
                                                   {u"refresh_token"_s, u"refresh-user-2"_s},
                                                   {u"id_token"_s, u"placeholder"_s}}));
    const auto signedIn = signInReturning(*auth, [&] {
        // The route is scripted again from inside the callback because the ID token must carry the
        // nonce of the page just opened, which does not exist before the sign-in has started.
        server.on("POST", u"/token"_s,
                  ScriptedReply::json(200, QJsonObject{{u"access_token"_s, u"b-access"_s},
                                                       {u"refresh_token"_s, u"refresh-user-2"_s},
                                                       {u"id_token"_s, jwt(googleClaims(u"user-2"_s, pageItem(u"nonce"_s)))}}));
        return u"state="_s + pageItem(u"state"_s) + u"&code=c2"_s;
    });
    ASSERT_TRUE(signedIn.ok()) << signedIn.errorText().toStdString();

    // The late invalid_grant still fails the caller who waited for user-1, but it may clear only
    // the session it was about. Clearing whatever is current would sign out user-2.
    const auto result = awaitTask(std::move(renewing));
    EXPECT_EQ(result.errorText(), u"Your Google sign-in has expired. Sign in again."_s);
    ASSERT_TRUE(auth->session().has_value());
    EXPECT_EQ(auth->session()->userID, u"user-2"_s);
}

TEST_F(GoogleOAuthTest, SigningOutDuringARenewalStaysSignedOut)
{
    // The request stays unanswered, so the renewal is certain to be open when signOut runs.
    server.on("POST", u"/token"_s, ScriptedReply::hang());
    auto auth = makeAuth(session(0));
    auto pending = auth->freshIDToken();
    // Signing out before the request is on its way would test a different case, one without a
    // renewal in flight.
    ASSERT_TRUE(server.waitForRequests(1));
    auth->signOut();
    const auto result = awaitTask(std::move(pending));
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(auth->session().has_value());
    EXPECT_TRUE(testsupport::waitUntil([&] { return storeHolds(*auth); }));
    // The backend's call log shows that the stored entry was removed, beyond the session being
    // gone from memory.
    EXPECT_TRUE(backend.calls.contains(u"remove google.oauth.session"_s));
}

TEST_F(GoogleOAuthTest, MicrosoftSessionsAreUsedWhileTheyLastAndNeverRenewed)
{
    GoogleSession microsoft = session(61);
    microsoft.authProvider = u"microsoft"_s;
    microsoft.refreshToken.reset();
    auto lasting = makeAuth(microsoft);
    // With 61 seconds left, refresh hands back the session unchanged and needs no refresh token
    // for it.
    EXPECT_EQ(awaitTask(lasting->refresh()).value, microsoft);
    // Two seconds less puts the session under the limit. As it cannot be renewed, the call fails
    // and the session is dropped.
    microsoft.expiresAt = QDateTime::currentDateTimeUtc().addSecs(59);
    auto expiring = makeAuth(microsoft);
    EXPECT_EQ(awaitTask(expiring->refresh()).errorText(), u"Your Google sign-in has expired. Sign in again."_s);
    EXPECT_FALSE(expiring->session().has_value());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(GoogleSession, StoredForm)
{
    GoogleSession s = session(100);
    s.refreshToken.reset();
    // From 2001 to 2026 lie 25 years with six leap days: 9131 days of 86400 seconds give the
    // 788918400 expected below. A whole second also keeps the round trip exact.
    s.expiresAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QJsonObject stored = QJsonDocument::fromJson(s.toStoredJson()).object();
    // Optional fields without a value are left out of the JSON altogether, not written as null.
    EXPECT_FALSE(stored.contains(u"refreshToken"_s));
    EXPECT_FALSE(stored.contains(u"givenName"_s));
    // Seconds since 2001-01-01 UTC.
    EXPECT_DOUBLE_EQ(stored.value(u"expiresAt"_s).toDouble(), 788918400.0);
    EXPECT_EQ(stored.value(u"scopes"_s).toArray(), QJsonArray{u"openid"_s});
    EXPECT_EQ(stored.value(u"userID"_s).toString(), u"user-1"_s);
    EXPECT_EQ(GoogleSession::fromStoredJson(s.toStoredJson()), s);

    struct Row {
        const char *name;
        QByteArray json;
        bool loads;
    };
    // To load, a session needs an access token, a numeric expiry that fits a date, and a scopes
    // array, which may be empty. User ID, email and the tokens besides the access token may be
    // missing. Both camelCase and snake_case keys are accepted.
    const Row rows[] = {
        {"no scopes", R"({"accessToken":"a","expiresAt":1})", false},
        {"no access token", R"({"expiresAt":1,"scopes":[]})", false},
        {"expiry as text", R"({"accessToken":"a","expiresAt":"1","scopes":[]})", false},
        {"an expiry no clock holds", R"({"accessToken":"a","expiresAt":1e300,"scopes":[]})", false},
        {"minimal, unknown keys ignored", R"({"accessToken":"a","expiresAt":1.5,"scopes":[],"x":1})", true},
        {"snake_case keys", R"({"access_token":"a","expires_at":1,"scopes":["s"],"given_name":"G"})", true},
        {"not JSON", "garbage", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GoogleSession::fromStoredJson(row.json).has_value(), row.loads);
    }
    // Loading alone would also succeed if given_name were ignored as an unknown key, so its value
    // is checked separately.
    EXPECT_EQ(GoogleSession::fromStoredJson(R"({"access_token":"a","expires_at":1,"scopes":[],"given_name":"G"})")->givenName,
              u"G"_s);
}

TEST_F(GoogleOAuthTest, AStoredSessionThatDoesNotReadStartsSignedOutAndStaysStored)
{
    // This entry lacks scopes, so it is valid JSON that does not make a session.
    backend.items.insert(GoogleOAuth::storeAccount.toString(), R"({"accessToken":"a","expiresAt":1})");
    // The store has to be loaded before the auth object is built, since the session is looked for
    // at construction.
    ASSERT_TRUE(awaitTask(store.load({GoogleOAuth::storeAccount.toString()})).ok());
    GoogleOAuth auth(&store, &browser, settings());
    EXPECT_FALSE(auth.session().has_value());
    // Failing to read an entry must not delete it.
    EXPECT_TRUE(backend.items.contains(GoogleOAuth::storeAccount.toString()));
}

TEST(GoogleOAuth, ClaimsOfAJsonWebToken)
{
    EXPECT_EQ(GoogleOAuth::claims(jwt({{u"sub"_s, u"42"_s}})), (QJsonObject{{u"sub"_s, u"42"_s}}));
    EXPECT_EQ(GoogleOAuth::claims(std::nullopt), std::nullopt);
    EXPECT_EQ(GoogleOAuth::claims(u"a..b"_s), std::nullopt); // an empty middle part
    EXPECT_EQ(GoogleOAuth::claims(u"a.WzFd.c"_s), std::nullopt); // "[1]": not an object
    // Two parts are too few; a token needs header, payload and signature.
    EXPECT_EQ(GoogleOAuth::claims(u"a.b"_s), std::nullopt);
    // A space becomes %20 and not a plus sign, "ü" becomes its two UTF-8 bytes C3 BC, and the
    // characters ~ - . _ stay as they are.
    EXPECT_EQ(GoogleOAuth::formEncoded({{u"k"_s, u"a b/ü~-._"_s}}), QByteArray("k=a%20b%2F%C3%BC~-._"));
}

// Runs against the desktop's real Secret Service, which scripts/test starts.
TEST(GoogleOAuthSecretService, ASessionIsReadBackByTheNextStart)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        // A run that sets this variable demands the test, so a missing bus counts as a failure
        // there instead of a skip.
        if (qEnvironmentVariableIsSet("VANTRY_REQUIRE_SECRET_SERVICE"))
            FAIL() << "no session bus, but the Secret Service is required";
        GTEST_SKIP() << "no session bus";
    }
    // A service of its own, so that a developer's real session is never touched.
    KeychainBackend backend(u"app.vantry.test."_s + QUuid::createUuid().toString(QUuid::Id128));
    UserDefaults defaults(testsupport::processHome() + u"/secret-service-defaults.conf"_s);
    testsupport::FakeServer server;
    const SignInSettings settings{QString::fromLatin1(signintest::clientID), server.url(u"/auth"_s),
                                  server.url(u"/token"_s), QString(), QString()};
    const QString account = GoogleOAuth::storeAccount.toString();
    // A random text placed in the access token, so that finding it in a file can only mean that
    // this run's token was written there.
    const QString marker = u"vantrytesttoken-"_s + QUuid::createUuid().toString(QUuid::Id128);
    server.on("POST", u"/token"_s,
              ScriptedReply::json(200, QJsonObject{{u"access_token"_s, marker + u"-access"_s},
                                                   {u"id_token"_s, jwt(googleClaims(u"user-1"_s))}}));
    // Declared outside the block, because the expiry is compared after the first store is gone.
    GoogleSession renewed;
    {
        // The scope ends the life of this store and its memory, which makes the next block behave
        // like a new program start.
        SecretStore store(backend, defaults);
        ASSERT_TRUE(awaitTask(store.load({account})).ok());
        // The expired session is stored before the auth object exists, so it is picked up the way
        // a returning user's would be.
        ASSERT_TRUE(*awaitTask(store.set(session(0).toStoredJson(), account)).value);
        // No browser is passed, as a renewal opens no page.
        GoogleOAuth auth(&store, nullptr, settings);
        const auto refreshed = awaitTask(auth.refresh());
        ASSERT_TRUE(refreshed.ok()) << refreshed.errorText().toStdString();
        renewed = *refreshed.value;
        // The write of the renewed session went out; a later write of the same store waits for it.
        ASSERT_TRUE(awaitTask(store.set(QByteArray("x"), u"probe"_s)).ok());
        awaitTask(store.set(std::nullopt, u"probe"_s));
    }
    {
        // A fresh memory: everything comes from the Secret Service.
        SecretStore store(backend, defaults);
        ASSERT_TRUE(awaitTask(store.load({account})).ok());
        GoogleOAuth auth(&store, nullptr, settings);
        ASSERT_TRUE(auth.session().has_value());
        EXPECT_EQ(auth.session()->accessToken, marker + u"-access"_s);
        // Compared in whole seconds, leaving out fractions that the stored number may round.
        EXPECT_EQ(auth.session()->expiresAt.toSecsSinceEpoch(), renewed.expiresAt.toSecsSinceEpoch());
        auth.signOut();
        // As above, a further write to the same store waits for the removal before it, so the next
        // store sees its effect.
        awaitTask(store.set(std::nullopt, u"probe"_s));
    }
    SecretStore store(backend, defaults);
    ASSERT_TRUE(awaitTask(store.load({account})).ok());
    // NotFound is a distinct lookup result, so an entry that merely failed to be read would not
    // pass.
    EXPECT_TRUE(std::holds_alternative<KeychainManager::NotFound>(store.lookup(account)));
    // Settings still held in memory are written out first; otherwise the search below could miss a
    // token kept there.
    defaults.sync();
    QStringList holding;
    // Walks every subdirectory, hidden files included, looking for the access token in plain text.
    // The files that contain it are named in the failure message.
    QDirIterator it(testsupport::processHome(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(marker.toUtf8()))
            holding.append(file.fileName());
    }
    EXPECT_TRUE(holding.isEmpty()) << holding.join(u' ').toStdString();
}
