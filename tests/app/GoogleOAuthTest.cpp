#include "app/GoogleOAuth.h"

#include "support/Await.h"
#include "support/FakeServer.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

namespace {
// A JSON Web Token with these claims (unsigned: the signature is never checked).
QString jwt(const QJsonObject &claims)
{
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"none"})") + u'.' + part(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + u".sig"_s;
}

GoogleSession session(qint64 secondsLeft)
{
    GoogleSession s;
    s.accessToken = u"old-access"_s;
    s.refreshToken = u"refresh-1"_s;
    s.idToken = u"old-id"_s;
    s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(secondsLeft);
    s.scopes = {u"openid"_s};
    s.userID = u"user-1"_s;
    s.email = u"old@example.com"_s;
    return s;
}

class GoogleOAuthTest : public ::testing::Test
{
protected:
    std::unique_ptr<GoogleOAuth> signIn(std::optional<GoogleSession> s)
    {
        return std::make_unique<GoogleOAuth>(std::move(s), server.url(u"/token"_s));
    }

    FakeServer server;
};
} // namespace

TEST_F(GoogleOAuthTest, ATokenWithMoreThanAMinuteLeftNeedsNoRequest)
{
    auto auth = signIn(session(61));
    const auto token = testsupport::awaitTask(auth->freshIDToken());
    ASSERT_TRUE(token.ok()) << token.errorText().toStdString();
    EXPECT_EQ(*token.value, u"old-id"_s);
    EXPECT_EQ(server.requestCount(), 0);

    auto nobody = signIn(std::nullopt);
    const auto none = testsupport::awaitTask(nobody->freshIDToken());
    EXPECT_EQ(none.errorText(), u"You are not signed in with Google."_s);
    // Renewing without a session is a different failure.
    EXPECT_EQ(testsupport::awaitTask(nobody->refresh()).errorText(), u"Your Google sign-in has expired. Sign in again."_s);
}

TEST_F(GoogleOAuthTest, AnExpiringTokenIsRenewedOnceForEveryoneWaiting)
{
    server.on("POST", u"/token"_s,
              ScriptedReply::json(200, QJsonObject{{u"access_token"_s, u"new-access"_s},
                                                   {u"id_token"_s, jwt({{u"sub"_s, u"user-1"_s}, {u"email"_s, u"new@example.com"_s}})},
                                                   {u"expires_in"_s, 3599},
                                                   {u"scope"_s, u"openid  email"_s}}));
    auto auth = signIn(session(60)); // exactly a minute left: renewed first
    QList<testsupport::Awaited<QString>> results;
    std::vector<QCoro::Task<QString>> calls;
    for (int i = 0; i < 10; ++i)
        calls.push_back(auth->freshIDToken());
    for (auto &call : calls)
        results.append(testsupport::awaitTask(std::move(call)));
    for (qsizetype i = 0; i < results.size(); ++i) {
        const auto &result = results[i];
        ASSERT_TRUE(result.ok()) << result.errorText().toStdString() << " at " << i;
        EXPECT_EQ(*result.value, jwt({{u"sub"_s, u"user-1"_s}, {u"email"_s, u"new@example.com"_s}}));
    }
    ASSERT_EQ(server.requestCount(), 1);
    const auto &request = server.requests().constFirst();
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const QUrlQuery form(QString::fromUtf8(request.body));
    EXPECT_EQ(form.queryItemValue(u"refresh_token"_s), u"refresh-1"_s);
    EXPECT_EQ(form.queryItemValue(u"grant_type"_s), u"refresh_token"_s);

    const GoogleSession &renewed = *auth->session();
    EXPECT_EQ(renewed.accessToken, u"new-access"_s);
    EXPECT_EQ(renewed.refreshToken, u"refresh-1"_s); // Google sends none on a refresh
    EXPECT_EQ(renewed.scopes, (QStringList{u"openid"_s, u"email"_s}));
    EXPECT_EQ(renewed.email, u"new@example.com"_s);
    EXPECT_GT(renewed.expiresAt, QDateTime::currentDateTimeUtc().addSecs(3500));
}

TEST_F(GoogleOAuthTest, ARenewalWithoutNewTokensKeepsTheOldOnes)
{
    server.on("POST", u"/token"_s, ScriptedReply::json(200, QJsonObject{{u"access_token"_s, u"a2"_s}}));
    auto auth = signIn(session(0));
    const auto token = testsupport::awaitTask(auth->freshIDToken());
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(*token.value, u"old-id"_s);
    EXPECT_EQ(auth->session()->email, u"old@example.com"_s);
    EXPECT_EQ(auth->session()->scopes, QStringList{u"openid"_s});
    const qint64 lifetime = QDateTime::currentDateTimeUtc().secsTo(auth->session()->expiresAt);
    EXPECT_GE(lifetime, 3590);
    EXPECT_LE(lifetime, 3600);
}

TEST_F(GoogleOAuthTest, RefusedRenewalsSayWhy)
{
    struct Row {
        const char *name;
        ScriptedReply reply;
        QString error;
        bool signedOutAfter;
    };
    const Row rows[] = {
        {"revoked refresh token",
         ScriptedReply::json(400, QJsonObject{{u"error"_s, u"invalid_grant"_s}, {u"error_description"_s, u"Token has been expired or revoked."_s}}),
         u"Your Google sign-in has expired. Sign in again."_s, true},
        {"other refusal with both fields",
         ScriptedReply::json(401, QJsonObject{{u"error"_s, u"invalid_client"_s}, {u"error_description"_s, u"Unknown client."_s}}),
         u"Google: invalid_client: Unknown client."_s, false},
        {"refusal without a body", ScriptedReply::text(503, "down"), u"Google returned HTTP 503."_s, false},
        {"success that cannot be read", ScriptedReply::text(200, "<html>"), u"Google's reply could not be read."_s, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.on("POST", u"/token"_s, row.reply);
        auto auth = signIn(session(10));
        const auto result = testsupport::awaitTask(auth->freshIDToken());
        EXPECT_EQ(result.errorText(), row.error);
        EXPECT_EQ(!auth->session().has_value(), row.signedOutAfter);
    }

    GoogleSession noRefresh = session(10);
    noRefresh.refreshToken.reset();
    auto auth = signIn(noRefresh);
    EXPECT_EQ(testsupport::awaitTask(auth->freshIDToken()).errorText(),
              u"Your Google sign-in has expired. Sign in again."_s);
}

TEST_F(GoogleOAuthTest, SigningOutDuringARenewalStaysSignedOut)
{
    server.on("POST", u"/token"_s, ScriptedReply::hang());
    auto auth = signIn(session(0));
    auto pending = auth->freshIDToken();
    ASSERT_TRUE(server.waitForRequests(1));
    auth->signOut();
    const auto result = testsupport::awaitTask(std::move(pending));
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(auth->session().has_value());
}

TEST_F(GoogleOAuthTest, MicrosoftSessionsAreUsedWhileTheyLastAndNeverRenewed)
{
    GoogleSession microsoft = session(61);
    microsoft.authProvider = u"microsoft"_s;
    auto lasting = signIn(microsoft);
    EXPECT_EQ(testsupport::awaitTask(lasting->refresh()).value, microsoft);
    microsoft.expiresAt = QDateTime::currentDateTimeUtc().addSecs(59);
    auto expiring = signIn(microsoft);
    EXPECT_EQ(testsupport::awaitTask(expiring->refresh()).errorText(), u"Your Google sign-in has expired. Sign in again."_s);
    EXPECT_FALSE(expiring->session().has_value());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(GoogleOAuth, ClaimsOfAJsonWebToken)
{
    EXPECT_EQ(GoogleOAuth::claims(jwt({{u"sub"_s, u"42"_s}})), (QJsonObject{{u"sub"_s, u"42"_s}}));
    EXPECT_EQ(GoogleOAuth::claims(std::nullopt), std::nullopt);
    EXPECT_EQ(GoogleOAuth::claims(u"a..b"_s), std::nullopt); // an empty middle part
    EXPECT_EQ(GoogleOAuth::claims(u"a.WzFd.c"_s), std::nullopt); // "[1]": not an object
    EXPECT_EQ(GoogleOAuth::claims(u"a.b"_s), std::nullopt);
    EXPECT_EQ(GoogleOAuth::formEncoded({{u"k"_s, u"a b/ü~-._"_s}}), QByteArray("k=a%20b%2F%C3%BC~-._"));
}
