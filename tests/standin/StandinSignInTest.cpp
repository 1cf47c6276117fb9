// Sign-in on the stand-in: the Microsoft broker with a plain client following its protocol, and
// Google's test routes through the application's GoogleOAuth.
#include "StandinFixture.h"

#include "account/GoogleOAuth.h"
#include "Jwt.h"
#include "platform/BrowserAuthSession.h"
#include "platform/LocalServerTrust.h"
#include "support/Await.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;

namespace {
// Plays a client of the Microsoft broker without the application's code: loginUrl starts a
// sign-in, codeFrom takes the code out of the redirect and exchange trades it for a token. The
// same Login has to be used throughout, because the server checks the verifier of the last step
// against the challenge of the first.
class StandinSignInTest : public ::testing::Test, public StandinFixture
{
protected:
    // Random for each sign-in. The state travels to the server and must come back unchanged, while
    // the verifier stays here until the exchange.
    struct Login {
        QString verifier = Jwt::randomText(32);
        QString state = Jwt::randomText(32);
    };

    // Sends the hash of the verifier and not the verifier itself. With `developer` as "1" the
    // token gets a developer claim that is true. `platform` can be changed to provoke a refusal.
    QUrl loginUrl(const Login &login, const QString &developer = u"0"_s,
                  const QString &platform = u"mac-direct"_s) const
    {
        QUrl page(url(u"/native/login"_s));
        QUrlQuery query;
        query.addQueryItem(u"provider"_s, u"microsoft"_s);
        query.addQueryItem(u"platform"_s, platform);
        query.addQueryItem(u"state"_s, login.state);
        query.addQueryItem(u"challenge"_s, Jwt::s256(login.verifier));
        query.addQueryItem(u"developer"_s, developer);
        page.setQuery(query);
        return page;
    }
    // The code of the redirect back to the application, after checking its scheme and state.
    QString codeFrom(const Reply &reply, const Login &login)
    {
        // These checks do not stop the test, so a redirect without a code gives an empty string
        // and the caller has to look for that.
        EXPECT_EQ(reply.status, 302);
        const QUrl back(QString::fromLatin1(reply.location));
        EXPECT_EQ(back.scheme(), u"com.googleusercontent.apps.standin-test"_s);
        EXPECT_EQ(back.path(), u"/oauth2redirect"_s);
        EXPECT_EQ(QUrlQuery(back).queryItemValue(u"state"_s), login.state);
        return QUrlQuery(back).queryItemValue(u"code"_s);
    }
    // Hands back the whole reply and not the token, since some tests expect the exchange to be
    // refused.
    Reply exchange(const QString &code, const QString &verifier)
    {
        const QJsonObject body{{u"code"_s, code}, {u"verifier"_s, verifier}};
        return post(QUrl(url(u"/cli/token"_s)), "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
};

TEST_F(StandinSignInTest, MicrosoftThroughTheBroker)
{
    const Reply providers = get(QUrl(url(u"/auth/providers"_s)));
    EXPECT_EQ(providers.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(providers.body).object().value(u"microsoft"_s), QJsonValue(true));

    const Login login;
    const QString code = codeFrom(get(loginUrl(login, u"1"_s)), login);
    ASSERT_FALSE(code.isEmpty());
    const Reply token = exchange(code, login.verifier);
    ASSERT_EQ(token.status, 200) << token.body.toStdString();
    const QJsonObject reply = QJsonDocument::fromJson(token.body).object();
    // The class name is needed: the variable being declared is already in scope in its own
    // initializer and hides the inherited claims().
    const QJsonObject claims = StandinFixture::claims(reply.value(u"token"_s).toString());
    EXPECT_EQ(claims.value(u"sub"_s).toString(), QLatin1String(StandinServer::microsoftUser));
    EXPECT_EQ(claims.value(u"aud"_s).toString(), u"vantry-desktop"_s);
    EXPECT_EQ(claims.value(u"developer"_s), QJsonValue(true));
    // exp counts seconds and expiresAt milliseconds, so a claim of 1700000000 goes with
    // 1700000000000 in the reply.
    EXPECT_EQ(reply.value(u"expiresAt"_s).toDouble(), claims.value(u"exp"_s).toDouble() * 1000);
    EXPECT_GT(claims.value(u"exp"_s).toDouble(), double(QDateTime::currentSecsSinceEpoch()));
    EXPECT_EQ(reply.value(u"email"_s).toString(), u"test.user@standin.invalid"_s);
    EXPECT_EQ(reply.value(u"name"_s).toString(), u"Test User"_s);

    EXPECT_EQ(exchange(code, login.verifier).status, 400) << "a code is taken once";

    // The token is the bearer of server calls from then on.
    const QByteArray body = R"({"model":"x","messages":[{"role":"user","content":"signed in"}]})";
    const Reply echoed = post(QUrl(url(u"/chat/completions"_s)), "application/json", body,
                              {{"Authorization", "Bearer " + reply.value(u"token"_s).toString().toLatin1()},
                               {"X-Vantry-Client", "mac-direct"}});
    EXPECT_EQ(echoed.status, 200);
    // Compares bytes, so it relies on compact JSON without a space after the colon.
    EXPECT_TRUE(echoed.body.contains(R"("content":"signed in")"));
}

TEST_F(StandinSignInTest, TheBrokerChecksTheVerifierAndTheRequest)
{
    const Login login;
    const QString code = codeFrom(get(loginUrl(login)), login);
    EXPECT_EQ(exchange(code, Jwt::randomText(32)).status, 400);
    EXPECT_EQ(exchange(code, login.verifier).status, 400) << "a refused attempt uses the code up";
    // A list is valid JSON but not the expected object, so it has to be refused for its shape.
    EXPECT_EQ(post(QUrl(url(u"/cli/token"_s)), "application/json", "[1]").status, 400);

    // The request carries a state, so the refusal travels back by redirect as well: a 302 with an
    // error and the same state, but without a code.
    const Reply wrongPlatform = get(loginUrl(login, u"0"_s, u"windows"_s));
    EXPECT_EQ(wrongPlatform.status, 302);
    const QUrlQuery back(QUrl(QString::fromLatin1(wrongPlatform.location)));
    EXPECT_EQ(back.queryItemValue(u"error"_s), u"invalid_request"_s);
    EXPECT_EQ(back.queryItemValue(u"state"_s), login.state);
    EXPECT_FALSE(back.hasQueryItem(u"code"_s));
    EXPECT_EQ(get(QUrl(url(u"/native/login?provider=microsoft"_s))).status, 400) << "no state to return to";
}

TEST_F(StandinSignInTest, GoogleTestSignInAndRefreshThroughGoogleOAuth)
{
    const GoogleTokens tokens = signInWithGoogle(u"nonce-42"_s);
    const QJsonObject first = claims(tokens.idToken);
    EXPECT_EQ(first.value(u"iss"_s).toString(), u"https://accounts.google.com"_s);
    EXPECT_EQ(first.value(u"aud"_s).toString(), StandinServer::Options{}.googleClientId);
    EXPECT_EQ(first.value(u"nonce"_s).toString(), u"nonce-42"_s);
    EXPECT_EQ(first.value(u"sub"_s).toString(), QLatin1String(StandinServer::googleUser));

    // Filled in by hand because sessionOf sets an expiry 3000 seconds ahead, and this test needs
    // one that is close.
    GoogleSession session;
    session.accessToken = tokens.accessToken;
    session.refreshToken = tokens.refreshToken;
    session.idToken = tokens.idToken;
    session.userID = QString::fromLatin1(StandinServer::googleUser);
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(30); // about to expire: renewed
    GoogleOAuth signIn(session, QUrl(url(u"/test/google/token"_s)));
    const auto fresh = awaitTask(signIn.freshIDToken());
    ASSERT_TRUE(fresh.ok()) << fresh.errorText().toStdString();
    // Another token for the same user, so the old one was not just handed back during its last 30
    // seconds.
    EXPECT_NE(*fresh.value, tokens.idToken);
    EXPECT_EQ(claims(*fresh.value).value(u"sub"_s).toString(), QLatin1String(StandinServer::googleUser));
    EXPECT_EQ(signIn.session()->refreshToken, tokens.refreshToken) << "a refresh keeps the refresh token";
    // The session began with 30 seconds left and must now have more than 3000, so the renewal
    // moved the expiry as well as the token.
    EXPECT_GT(signIn.session()->expiresAt, QDateTime::currentDateTimeUtc().addSecs(3000));
}

TEST_F(StandinSignInTest, GoogleSignInOfTheApplicationAgainstTheTestRoutes)
{
    // The browser stand-in: follows the consent page's redirect and hands the return back, as the
    // desktop does with a URL of the application's scheme.
    BrowserAuthSession *browserPointer = nullptr;
    QStringList opened;
    BrowserAuthSession browser([&](const QUrl &page) {
        opened.append(page.path());
        QNetworkRequest request(page);
        // The redirect leads to the application's own scheme, which a network client cannot fetch,
        // so the address is read from the header and not followed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &browserPointer] {
            browserPointer->handleReturn(QUrl(QString::fromLatin1(reply->rawHeader("Location"))));
            reply->deleteLater();
        });
        // Reports the page as opened at once, while the answer comes later through handleReturn.
        return true;
    });
    // The callback needs the very object it is passed to, which does not exist yet when the lambda
    // is written. It therefore holds the pointer by reference, and the pointer has to be set
    // before signIn opens the page.
    browserPointer = &browser;
    const SignInSettings settings{StandinServer::Options{}.googleClientId, QUrl(url(u"/test/google/auth"_s)),
                                  QUrl(url(u"/test/google/token"_s)), QString(), QString()};
    GoogleOAuth signIn(nullptr, &browser, settings);

    const auto signedIn = awaitTask(signIn.signIn());
    ASSERT_TRUE(signedIn.ok()) << signedIn.errorText().toStdString();
    // The browser sees one page only; the exchange of the code for tokens does not go through it.
    EXPECT_EQ(opened, QStringList{u"/test/google/auth"_s});
    EXPECT_EQ(signedIn.value->userID, QString::fromLatin1(StandinServer::googleUser));
    EXPECT_EQ(signedIn.value->email, u"google.user@standin.invalid"_s);
    EXPECT_TRUE(signedIn.value->refreshToken);
    // The session handed to the caller is also the one that GoogleOAuth keeps.
    EXPECT_EQ(signIn.session(), signedIn.value);
}

TEST_F(StandinSignInTest, ARevokedRefreshTokenSignsOut)
{
    const GoogleTokens tokens = signInWithGoogle();
    // The server's own refusal of a revoked token comes first, then the same kind of refusal from
    // a script rule. Both have to end in the same way.
    for (const bool scripted : {false, true}) {
        SCOPED_TRACE(scripted ? "scripted invalid_grant" : "revoked token");
        if (scripted) {
            ScriptRule refuse;
            refuse.path = u"/test/google/token"_s;
            refuse.status = 400;
            refuse.body = QJsonObject{{u"error"_s, u"invalid_grant"_s}, {u"error_description"_s, u"Bad Request"_s}};
            m_server.setScript({refuse});
        } else {
            m_server.revokeRefreshTokens();
        }
        GoogleSession session;
        session.accessToken = tokens.accessToken;
        session.refreshToken = tokens.refreshToken;
        session.idToken = tokens.idToken;
        // Already past, so the old ID token cannot be used and the refresh has to be tried.
        session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-10);
        GoogleOAuth signIn(session, QUrl(url(u"/test/google/token"_s)));
        const auto fresh = awaitTask(signIn.freshIDToken());
        EXPECT_TRUE(fresh.threw<GoogleOAuthError>());
        // The error alone would not do: the session must be gone too, or the refused refresh token
        // would be kept for the next call.
        EXPECT_FALSE(signIn.session()) << "signed out";
    }
}

TEST_F(StandinSignInTest, GoogleTestRoutesRefuseAnotherClientOrRedirect)
{
    // An unknown client gets a 400 from the consent route and no redirect, although it sent a
    // state. The token route answers 401 to the same client id.
    EXPECT_EQ(get(QUrl(url(u"/test/google/auth?client_id=other&state=s"_s))).status, 400);
    const QByteArray form = "client_id=other&grant_type=refresh_token&refresh_token=x";
    EXPECT_EQ(post(QUrl(url(u"/test/google/token"_s)), "application/x-www-form-urlencoded", form).status, 401);
}
} // namespace

// With a folder to keep them in, the tokens one run of the stand-in issued still hold in the
// next run: a signed-in offline profile stays signed in across restarts.
TEST_F(StandinSignInTest, TokensKeptInAFolderHoldInTheNextRun)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    StandinServer::Options keeping;
    keeping.keepIn = folder.path();
    QString idToken;
    {
        // This server never listens, as making a token needs no network. The block ends its life
        // before the next one starts, so the folder is all that connects the two runs.
        StandinServer first(keeping);
        idToken = first.googleIdToken();
    }
    // The mask keeps the read bits of the group and of others, and neither may be set: 0600 leaves
    // 0, while 0640 would leave ReadGroup and fail.
    EXPECT_EQ(QFileInfo(folder.filePath(u"secret"_s)).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    const QByteArray body = R"({"model":"x","messages":[{"role":"user","content":"hi"}]})";
    const QList<QPair<QByteArray, QByteArray>> signedRequest{{"X-Vantry-Client", "mac-direct"},
                                                             {"Authorization", "Bearer " + idToken.toLatin1()}};
    // The second row is the counterpart of the first. A server without the folder refuses the same
    // token, so the 200 is owed to the folder and not to a server that accepts any token.
    const struct {
        const char *name;
        bool keeps;
        int status;
    } rows[] = {{"the next run keeping the same folder", true, 200}, {"a run keeping nothing", false, 401}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        StandinServer next(row.keeps ? keeping : StandinServer::Options{});
        ASSERT_NE(next.listen(), 0);
        QTemporaryFile pem;
        ASSERT_TRUE(pem.open());
        pem.write(next.certificate().toPem());
        pem.flush();
        // The fixture installed only the certificate of m_server. Each server started here has its
        // own, so the post below would fail in the TLS handshake without this step.
        ASSERT_TRUE(LocalServerTrust::install(next.baseUrl().toString(), pem.fileName()));
        const QUrl completions(next.baseUrl().toString() + u"/chat/completions"_s);
        EXPECT_EQ(post(completions, "application/json", body, signedRequest).status, row.status);
    }
}
