// Microsoft accounts sign in through the Vantry server's broker: it runs Microsoft's sign-in in
// the browser and hands back a code, which the application exchanges, with its PKCE verifier, for
// a token the server issued.
#include "account/GoogleOAuth.h"

#include "core/Async.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/Numbers.h"
#include "platform/BrowserAuthSession.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView microsoftSignInTag = u"Auth";

// Logs the detail and returns the error instead of throwing it, so callers write "throw
// notCompleted(...)" and the compiler sees that the path ends there.
GoogleOAuthError notCompleted(const QString &reason)
{
    logLine(microsoftSignInTag, u"Microsoft sign-in refused the broker's reply: "_s + reason, LogLevel::Warning);
    return GoogleOAuthError::server(u"Microsoft sign-in could not be completed. Please try again."_s);
}

// A broker request: no credentials, and never followed to another origin.
QNetworkRequest brokerRequest(const QUrl &url, std::chrono::seconds timeout)
{
    QNetworkRequest request(url);
    // Qt takes milliseconds, so 30 seconds become 30000. The limit applies to a transfer that
    // makes no progress, not to its total duration.
    request.setTransferTimeout(int(std::chrono::milliseconds(timeout).count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

// The reply of a request that got no HTTP answer at all throws the transport's error.
void throwIfUnanswered(QNetworkReply &reply)
{
    // An HTTP error such as 404 still has a status and passes; judging it is left to the caller.
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw NetworkError(reply.error());
}
} // namespace

QUrl GoogleOAuth::brokerOrigin() const
{
    const QUrl address(m_settings.serverAddress, QUrl::StrictMode);
    // A plain-http login page would put the sign-in in the clear.
    if (!address.isValid() || address.scheme() != u"https"_s || address.host().isEmpty())
        throw GoogleOAuthError::notConfigured();
    return address.resolved(QUrl(u"/"_s));
}

QCoro::Task<> GoogleOAuth::checkMicrosoftOffered(QUrl origin)
{
    auto request = brokerRequest(origin.resolved(QUrl(u"auth/providers"_s)), std::chrono::seconds(60));
    const ReplyPtr reply = co_await awaitReply(m_network.get(request), CancellationToken());
    throwIfUnanswered(*reply);
    // Only the body counts: a server that is starting up may still say yes.
    const std::optional<QJsonObject> providers = json::parseObject(reply->readAll());
    // Only the JSON value true counts. A string "true", the number 1, a missing key or a body that
    // is no object all end in the same message.
    if (!providers || providers->value(u"microsoft"_s) != QJsonValue(true))
        throw GoogleOAuthError::server(u"Microsoft sign-in is waiting for app registration. Please use Google for now."_s);
}

// Builds the session and returns it without storing it; the caller does that once it knows that
// the object still exists.
QCoro::Task<GoogleSession> GoogleOAuth::brokerSession(QUrl origin, QString code, QString verifier)
{
    auto request = brokerRequest(origin.resolved(QUrl(u"cli/token"_s)), std::chrono::seconds(30));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The verifier leaves the application here for the first time. The login page carried only its
    // challenge, so the broker can tie this request to that login.
    const QByteArray body = QJsonDocument(QJsonObject{{u"code"_s, code}, {u"verifier"_s, verifier}})
                                .toJson(QJsonDocument::Compact);
    const ReplyPtr reply = co_await awaitReply(m_network.post(request, body), CancellationToken());
    throwIfUnanswered(*reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Other success codes, such as 204, are refused as well.
    if (status != 200)
        throw notCompleted(u"HTTP %1"_s.arg(status));
    const std::optional<QJsonObject> object = json::parseObject(reply->readAll());
    if (!object)
        throw notCompleted(u"the body is not a JSON object"_s);
    json::Reader reader(*object, json::Mode::Strict);
    const QString token = reader.string(u"token");
    const double expiresAt = reader.number(u"expiresAt");
    const std::optional<QString> email = reader.optString(u"email");
    const std::optional<QString> name = reader.optString(u"name");
    // The broker counts milliseconds since 1970, unlike the stored session's seconds since 2001,
    // so nothing is scaled: 1700000000000 is 2023-11-14 22:13:20 UTC.
    const std::optional<qint64> expiresMs = numbers::integerFrom<qint64>(std::round(expiresAt));
    if (!reader.ok() || !expiresMs)
        throw notCompleted(u"the body does not read: "_s + reader.error());
    const std::optional<QJsonObject> claimed = claims(token);
    if (!claimed)
        throw notCompleted(u"the token's claims do not read"_s);
    const QJsonValue subject = claimed->value(u"sub"_s);
    if (!subject.isString())
        throw notCompleted(u"the token names no account"_s);
    // The audience here is the broker's name for this application, not the Google client id that
    // checkIDToken() expects.
    if (claimed->value(u"aud"_s) != QJsonValue(m_settings.brokerClientID))
        throw notCompleted(u"the token was issued to another client"_s);

    GoogleSession session;
    // The broker issues a single token, which serves as both access and ID token. The refresh
    // token and scopes keep their empty defaults.
    session.accessToken = token;
    session.idToken = token;
    session.expiresAt = QDateTime::fromMSecsSinceEpoch(*expiresMs, Qt::UTC);
    session.userID = subject.toString();
    session.email = email;
    session.name = name;
    session.authProvider = u"microsoft"_s;
    co_return session;
}

QCoro::Task<GoogleSession> GoogleOAuth::signInWithMicrosoft(bool developer)
{
    // The browser comes back on the Google client id's scheme, so that id must be there too.
    if (m_settings.clientID.isEmpty())
        throw GoogleOAuthError::notConfigured();
    // An unusable server address throws here, before any request goes out or a page opens.
    const QUrl origin = brokerOrigin();
    QPointer<GoogleOAuth> self(this);
    // 32 bytes become 43 characters, the shortest verifier PKCE allows.
    const QString verifier = randomString(32);
    const QString state = randomString(32);

    auto checking = checkMicrosoftOffered(origin);
    // Asking first means that the browser does not open for a provider the broker does not offer.
    co_await std::move(checking);
    if (!self)
        throw GoogleOAuthError::cancelled();

    QUrl login = origin.resolved(QUrl(u"native/login"_s));
    QUrlQuery query;
    query.addQueryItem(u"provider"_s, u"microsoft"_s);
    query.addQueryItem(u"platform"_s, u"mac-direct"_s);
    // The same state goes to the broker, to authorize() and to authorizationCode(), which refuses
    // a return that does not repeat it.
    query.addQueryItem(u"state"_s, state);
    query.addQueryItem(u"challenge"_s, codeChallenge(verifier));
    query.addQueryItem(u"developer"_s, developer ? u"1"_s : u"0"_s);
    login.setQuery(query);
    logLine(microsoftSignInTag, u"Microsoft sign-in opened in the browser"_s);

    auto authorizing = authorize(login, state);
    const QUrl callback = co_await std::move(authorizing);
    if (!self)
        throw GoogleOAuthError::cancelled();
    const QString code = authorizationCode(callback, state);
    // The local origin is used for the login page and the exchange alike, so the code goes back to
    // the server that was asked for it.
    auto exchanging = brokerSession(origin, code, verifier);
    const GoogleSession signedIn = co_await std::move(exchanging);
    if (!self)
        throw GoogleOAuthError::cancelled();
    // The current session is replaced only now, so a failure at any earlier step leaves it
    // untouched.
    setSession(signedIn);
    logLine(microsoftSignInTag, u"signed in with Microsoft"_s);
    co_return signedIn;
}

void GoogleOAuth::cancelSignIn()
{
    // The wait in authorize() then ends with the browser's Cancelled error, which is passed on as
    // cancelled().
    if (m_browser)
        m_browser->cancel();
}
