#include "StandinFixture.h"

#include "Jwt.h"
#include "platform/LocalServerTrust.h"
#include "support/Await.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

StandinFixture::StandinFixture()
{
    // Has to come first, as the addresses used below depend on the port that listening picks. A
    // result of 0 means that it failed.
    EXPECT_NE(m_server.listen(), 0);
    // Each server has its own certificate; the process trusts each one it starts.
    QTemporaryFile pem;
    EXPECT_TRUE(pem.open());
    pem.write(m_server.certificate().toPem());
    // install opens the file by its name, so the bytes must be out of the buffer by then. The file
    // is removed when pem goes out of scope, after both calls.
    pem.flush();
    EXPECT_TRUE(LocalServerTrust::install(m_server.baseUrl().toString(), pem.fileName()));
    // Its second port is another origin under the same certificate.
    EXPECT_TRUE(LocalServerTrust::install(m_server.otherOriginUrl().toString(), pem.fileName()));
    // The application's Google client id, as the offline run gives it to both sides.
    m_hadClientId = qEnvironmentVariableIsSet("GoogleClientID");
    // qgetenv gives the same empty bytes for an unset variable and an empty one, so the flag above
    // decides whether the destructor sets or unsets it.
    m_savedClientId = qgetenv("GoogleClientID");
    qputenv("GoogleClientID", StandinServer::Options{}.googleClientId.toUtf8());
}

StandinFixture::~StandinFixture()
{
    if (m_hadClientId)
        qputenv("GoogleClientID", m_savedClientId);
    else
        qunsetenv("GoogleClientID");
}

// An HTTP error is a result here and no test failure: a 401 comes back in the Reply for the caller
// to compare. Without any HTTP answer the status is 0, since the attribute is then an invalid
// QVariant.
StandinFixture::Reply StandinFixture::run(QNetworkReply *reply)
{
    EXPECT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); }));
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.location = reply->rawHeader("Location");
    result.error = reply->error();
    reply->deleteLater();
    return result;
}

StandinFixture::Reply StandinFixture::get(const QUrl &url)
{
    QNetworkRequest request(url);
    // Qt 6 follows redirects by default, but the sign-in needs the 302 itself, because its
    // Location carries the code.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return run(m_network.get(request));
}

StandinFixture::Reply StandinFixture::post(const QUrl &url, const QByteArray &contentType, const QByteArray &body,
                                           const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return run(m_network.post(request, body));
}

// The authorization code flow with PKCE: the consent request carries the hash of a random verifier
// and the exchange the verifier itself, which proves that both come from the same client. The
// checks do not stop the flow, so after a failed step the tokens may be empty.
StandinFixture::GoogleTokens StandinFixture::signInWithGoogle(const QString &nonce)
{
    const QString verifier = Jwt::randomText(64);
    QUrl consent(url(u"/test/google/auth"_s));
    QUrlQuery query;
    const QString clientId = StandinServer::Options{}.googleClientId;
    // QUrlQuery expects values that are already percent-encoded, so "openid email profile" goes in
    // as "openid%20email%20profile".
    for (const auto &[name, value] : QList<std::pair<QString, QString>>{
             {u"client_id"_s, clientId},
             {u"redirect_uri"_s, m_server.redirectUri()},
             {u"response_type"_s, u"code"_s},
             {u"scope"_s, u"openid email profile"_s},
             {u"code_challenge"_s, Jwt::s256(verifier)},
             {u"code_challenge_method"_s, u"S256"_s},
             {u"state"_s, u"state-1"_s},
             {u"nonce"_s, nonce},
         })
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    consent.setQuery(query);
    const Reply redirected = get(consent);
    EXPECT_EQ(redirected.status, 302);
    const QUrl callback(QString::fromLatin1(redirected.location));
    EXPECT_TRUE(callback.toString().startsWith(m_server.redirectUri()));
    const QUrlQuery returned(callback);
    EXPECT_EQ(returned.queryItemValue(u"state"_s), u"state-1"_s);

    const QByteArray form = "client_id=" + QUrl::toPercentEncoding(clientId)
        + "&code=" + QUrl::toPercentEncoding(returned.queryItemValue(u"code"_s))
        + "&code_verifier=" + QUrl::toPercentEncoding(verifier) + "&grant_type=authorization_code"
        + "&redirect_uri=" + QUrl::toPercentEncoding(m_server.redirectUri());
    const Reply exchanged = post(QUrl(url(u"/test/google/token"_s)), "application/x-www-form-urlencoded", form);
    EXPECT_EQ(exchanged.status, 200) << exchanged.body.toStdString();
    const QJsonObject tokens = QJsonDocument::fromJson(exchanged.body).object();
    return {tokens.value(u"id_token"_s).toString(), tokens.value(u"refresh_token"_s).toString(),
            tokens.value(u"access_token"_s).toString()};
}

GoogleSession StandinFixture::sessionOf(const GoogleTokens &tokens)
{
    GoogleSession session;
    session.accessToken = tokens.accessToken;
    session.refreshToken = tokens.refreshToken;
    session.idToken = tokens.idToken;
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3000);
    return session;
}

// Decodes the middle one of the three parts and never looks at the signature, so a forged token
// yields its claims too. Text that does not split into three parts, an empty one included, gives
// an empty object.
QJsonObject StandinFixture::claims(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
}
