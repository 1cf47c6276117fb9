/*
 * Keeps the signed-in session, hands out ID tokens with time left and renews them over HTTP. A
 * caller of freshIDToken() gets the held token or waits in refresh() on one shared
 * GoogleRefreshFlight, while runRefresh() posts the refresh token and builds the new session from
 * the answer with makeSession(). Changes go through setSession(), which keeps memory, store and
 * the sessionChanged() signal in step. Coroutines suspend here, so after a co_await the code
 * checks again that the object still exists and that the session is the one it started with.
 */
#include "account/GoogleOAuth.h"

#include "core/Async.h"
#include "core/Json.h"
#include "core/Network.h"
#include "core/Numbers.h"
#include "platform/AppInfo.h"
#include "platform/BrowserAuthSession.h"
#include "platform/SecretStore.h"
#include "platform/ServerAddress.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <cmath>

using namespace Qt::StringLiterals;

// One renewal of the session; everyone who asks while it runs waits for its end.
class GoogleRefreshFlight final : public QObject
{
    Q_OBJECT

public:
    // Stops the HTTP request of this renewal; signOut() and the destructor cancel it.
    CancellationToken token;
    // finished() fires once, so a caller looks here before waiting; otherwise it could wait for a
    // signal that has already gone.
    bool done = false;
    // Once done is true, either this or error is set, not both.
    std::optional<GoogleSession> session;
    std::exception_ptr error;

Q_SIGNALS:
    void finished();
};

GoogleOAuthError::GoogleOAuthError(Kind kind, QString description)
    : VantryError(std::move(description))
    , m_kind(kind)
{
}

GoogleOAuthError GoogleOAuthError::server(QString message)
{
    return {Kind::Server, std::move(message)};
}

GoogleOAuthError GoogleOAuthError::notSignedIn()
{
    return {Kind::NotSignedIn, u"You are not signed in with Google."_s};
}

GoogleOAuthError GoogleOAuthError::sessionExpired()
{
    // Besides a refused refresh token, this also covers a session without a refresh token and one
    // that has no ID token after renewal.
    return {Kind::SessionExpired, u"Your Google sign-in has expired. Sign in again."_s};
}

GoogleOAuthError GoogleOAuthError::accountChanged()
{
    return {Kind::AccountChanged, u"Another Google account was signed in, so this stopped."_s};
}

GoogleOAuthError GoogleOAuthError::notConfigured()
{
    return {Kind::NotConfigured, u"This build has no Google client ID. Add GoogleClientID to Info.plist."_s};
}

GoogleOAuthError GoogleOAuthError::cancelled()
{
    return {Kind::Cancelled, u"Sign-in was cancelled."_s};
}

GoogleOAuthError GoogleOAuthError::missingCode()
{
    return {Kind::MissingCode, u"Google did not return an authorization code."_s};
}

GoogleOAuthError GoogleOAuthError::stateMismatch()
{
    return {Kind::StateMismatch, u"The sign-in response did not match this request and was ignored."_s};
}

SignInSettings SignInSettings::standard()
{
    return {GoogleOAuth::clientID(AppInfo::googleClientId(), AppInfo::optionalValue(u"GIDClientID")),
            endpoint(AppInfo::googleAuthorizationEndpoint(), QUrl(u"https://accounts.google.com/o/oauth2/v2/auth"_s)),
            endpoint(AppInfo::googleTokenEndpoint(), GoogleOAuth::defaultTokenEndpoint()),
            ServerAddress::proxyBaseURL(), AppInfo::brokerClientId()};
}

QUrl SignInSettings::endpoint(const QString &configured, const QUrl &google)
{
    // Codes and tokens travel only over TLS; anything else stays with Google's own address.
    const QUrl url(configured, QUrl::StrictMode);
    // An empty setting ends here too, so an endpoint that is not configured gives the default
    // address.
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty())
        return google;
    return url;
}

const QStringList GoogleOAuth::baseScopes{u"openid"_s, u"email"_s, u"profile"_s};

GoogleOAuth &GoogleOAuth::shared()
{
    // Created on first use and not deleted, so the reference stays valid until the process ends.
    static auto *instance = new GoogleOAuth(&SecretStore::shared(), &BrowserAuthSession::shared(),
                                            SignInSettings::standard());
    return *instance;
}

QUrl GoogleOAuth::defaultTokenEndpoint()
{
    return QUrl(u"https://oauth2.googleapis.com/token"_s);
}

GoogleOAuth::GoogleOAuth(std::optional<GoogleSession> session, QUrl tokenEndpoint, QObject *parent)
    : QObject(parent)
    , m_settings(SignInSettings::standard())
    , m_session(std::move(session))
{
    // Only the token endpoint differs from the standard settings; the session is the one given,
    // and no store is read.
    m_settings.tokenEndpoint = std::move(tokenEndpoint);
}

// The store may be null, and then nothing is read. The session is assigned directly and not
// through setSession(), so loading neither writes it back nor emits sessionChanged().
GoogleOAuth::GoogleOAuth(SecretStore *store, BrowserAuthSession *browser, SignInSettings settings, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_browser(browser)
    , m_settings(std::move(settings))
{
    // A stored session that does not read leaves us signed out and the item as it is.
    if (const std::optional<QByteArray> stored = store ? store->data(storeAccount.toString()) : std::nullopt)
        m_session = GoogleSession::fromStoredJson(*stored);
}

GoogleOAuth::~GoogleOAuth()
{
    // The running coroutine shares ownership of the flight and can still hold it after this object
    // is gone; its QPointer then tells it to leave the members alone.
    if (m_flight)
        m_flight->token.cancel();
}

namespace {
// A refused write is kept in the store's memory for the rest of the run; nothing to tell.
QCoro::Task<> storeSession(QPointer<SecretStore> store, std::optional<QByteArray> data)
{
    // The pointer turns null if the store is destroyed before this point.
    if (store)
        co_await store->set(std::move(data), GoogleOAuth::storeAccount.toString());
}
} // namespace

void GoogleOAuth::setSession(std::optional<GoogleSession> session)
{
    // An equal session causes neither a write nor a signal.
    if (m_session == session)
        return;
    // Memory changes first, so slots of sessionChanged() already see the new session. The write is
    // started but not awaited.
    m_session = std::move(session);
    if (m_store) {
        // After signing out this stays empty, and the empty optional is what the store is given.
        std::optional<QByteArray> stored;
        if (m_session)
            stored = m_session->toStoredJson();
        spawn(storeSession(m_store, std::move(stored)), u"Auth"_s);
    }
    Q_EMIT sessionChanged();
}

void GoogleOAuth::signOut()
{
    // The session is cleared before the flight is cancelled. Even a renewal whose answer has
    // already arrived then finds that m_session differs from its snapshot and does not bring the
    // old session back.
    setSession(std::nullopt);
    if (m_flight) {
        m_flight->token.cancel();
        // The next refresh() can start afresh; those already waiting hold their own pointer to the
        // old flight and still get its outcome.
        m_flight.reset();
    }
}

namespace {
// Whether the tokens still have more than a minute to live.
bool lastsAMinute(const GoogleSession &session)
{
    // The limit itself does not count: 60 seconds left is false, 61 is true. An invalid expiry
    // makes msecsTo() return 0 and so reads as run out.
    return QDateTime::currentDateTimeUtc().msecsTo(session.expiresAt) > 60 * 1000;
}

bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}
} // namespace

QCoro::Task<QString> GoogleOAuth::freshIDToken()
{
    if (!m_session)
        throw GoogleOAuthError::notSignedIn();
    // QCoro moves from an lvalue given to co_return; members are returned as explicit copies.
    if (lastsAMinute(*m_session) && hasText(m_session->idToken))
        co_return QString(*m_session->idToken);
    const GoogleSession renewed = co_await refresh();
    // A session may still have time left and yet carry no ID token; without one there is nothing
    // to return.
    if (!hasText(renewed.idToken))
        throw GoogleOAuthError::sessionExpired();
    co_return QString(*renewed.idToken);
}

// For work tied to one account: the id is compared before and after the wait, so a token of
// another account is not handed out when the user switches meanwhile.
QCoro::Task<QString> GoogleOAuth::freshIDToken(QString account)
{
    if (!m_session || m_session->userID != account)
        throw GoogleOAuthError::accountChanged();
    if (lastsAMinute(*m_session) && hasText(m_session->idToken))
        co_return QString(*m_session->idToken);
    // This object may be destroyed during the wait, so the condition below tests self before it
    // touches m_session.
    QPointer<GoogleOAuth> self(this);
    const GoogleSession renewed = co_await refresh();
    // The account may have changed while the renewal was out.
    if (!self || renewed.userID != account || !m_session || m_session->userID != account
        || !hasText(renewed.idToken))
        throw GoogleOAuthError::accountChanged();
    co_return QString(*renewed.idToken);
}

// Callers that overlap share one request: three at once cause a single post, and all three get its
// session or its error.
QCoro::Task<GoogleSession> GoogleOAuth::refresh()
{
    // A session the server issued cannot be renewed; it is used while it lasts.
    if (m_session && m_session->authProvider == u"microsoft"_s) {
        if (lastsAMinute(*m_session))
            co_return GoogleSession(*m_session);
        // Signing out first means the next freshIDToken() without an account reports notSignedIn()
        // instead of trying this session again.
        signOut();
        throw GoogleOAuthError::sessionExpired();
    }
    // The local pointer keeps the flight alive after runRefresh() has cleared m_flight.
    std::shared_ptr<GoogleRefreshFlight> flight = m_flight;
    if (!flight) {
        flight = std::make_shared<GoogleRefreshFlight>();
        // Set before the coroutine starts, because without a refresh token it can run to its end
        // at once. It clears m_flight itself, and an assignment after that would leave a finished
        // flight in place.
        m_flight = flight;
        spawn(runRefresh(flight), u"Auth"_s);
    }
    if (!flight->done)
        co_await qCoro(flight.get(), &GoogleRefreshFlight::finished);
    if (flight->error)
        std::rethrow_exception(flight->error);
    co_return GoogleSession(*flight->session);
}

QCoro::Task<> GoogleOAuth::runRefresh(std::shared_ptr<GoogleRefreshFlight> flight)
{
    QPointer<GoogleOAuth> self(this);
    // A snapshot to compare with after the wait; any difference means the user signed out or the
    // session was replaced.
    const std::optional<GoogleSession> current = m_session;
    try {
        if (!current || !current->refreshToken)
            throw GoogleOAuthError::sessionExpired();
        const QList<std::pair<QString, QString>> fields{
            {u"client_id"_s, m_settings.clientID},
            {u"refresh_token"_s, *current->refreshToken},
            {u"grant_type"_s, u"refresh_token"_s},
        };
        TokenResponse reply;
        // Only a refusal with "invalid_grant" becomes sessionExpired(). Network failures and other
        // server errors pass on unchanged and leave the session in place, so a later call can try
        // again.
        try {
            reply = co_await post(m_settings.tokenEndpoint, fields, flight->token);
        } catch (const GoogleOAuthError &error) {
            // Google refuses a refresh token that is invalid, expired or revoked.
            if (error.kind() != GoogleOAuthError::Kind::Server
                || !error.errorDescription().contains(u"invalid_grant"_s))
                throw;
            // A session that took this one's place during the wait is not signed out for the old
            // token's sake.
            if (self && m_session == current)
                signOut();
            throw GoogleOAuthError::sessionExpired();
        }
        // The answer belongs to the session it was asked for, so it is dropped if that one is no
        // longer current.
        if (!self || m_session != current)
            throw GoogleOAuthError::accountChanged();
        // Comes before anything is stored, so an exception from the check leaves the current
        // session as it was.
        checkIDToken(reply, std::nullopt);
        // Passing the current session carries over what the reply leaves out, above all the
        // refresh token.
        const GoogleSession updated = makeSession(reply, current);
        setSession(updated);
        flight->session = updated;
    } catch (...) {
        // The callers wait on the flight and not on this coroutine, so the exception is stored
        // there and refresh() rethrows it to each of them.
        flight->error = std::current_exception();
    }
    // After signOut() m_flight may already hold a newer renewal, which has to stay.
    if (self && m_flight == flight)
        m_flight.reset();
    // The result and this flag must be in place before the signal, which resumes the waiting
    // callers.
    flight->done = true;
    Q_EMIT flight->finished();
}

QByteArray GoogleOAuth::formEncoded(const QList<std::pair<QString, QString>> &fields)
{
    QByteArrayList pairs;
    // Values are percent-encoded, so "a b&c" becomes "a%20b%26c" and cannot split the form. Keys
    // go in as they are and must not need encoding.
    for (const auto &[key, value] : fields)
        pairs.append(key.toUtf8() + '=' + value.toUtf8().toPercentEncoding());
    return pairs.join('&');
}

QCoro::Task<GoogleOAuth::TokenResponse> GoogleOAuth::post(QUrl url, QList<std::pair<QString, QString>> fields,
                                                          CancellationToken token)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(30 * 1000);
    // A redirect is followed only to the same scheme, host and port, so the tokens in the form do
    // not travel to another server.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const ReplyPtr reply = co_await awaitReply(m_network.post(request, formEncoded(fields)), token);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer came at all, which is a network error and not one of the
    // server.
    if (!status.isValid())
        throw NetworkError(reply->error());
    const int code = status.toInt();
    // Decoded before the status is looked at, because a refusal carries its reason in the same
    // JSON form.
    const std::optional<TokenResponse> decoded = decodeTokenResponse(reply->readAll());
    if (code >= 200 && code <= 299) {
        if (!decoded)
            throw GoogleOAuthError::server(u"Google's reply could not be read."_s);
        co_return TokenResponse(*decoded);
    }
    // The error code must stay in the message, since runRefresh() searches it for "invalid_grant".
    // Code and description are joined, as in "Google: invalid_grant: Bad Request".
    QStringList parts;
    if (decoded && decoded->error)
        parts.append(*decoded->error);
    if (decoded && decoded->errorDescription)
        parts.append(*decoded->errorDescription);
    const QString joined = parts.join(u": "_s);
    if (!joined.isEmpty())
        throw GoogleOAuthError::server(u"Google: "_s + joined);
    throw GoogleOAuthError::server(u"Google returned HTTP %1."_s.arg(code));
}

std::optional<GoogleOAuth::TokenResponse> GoogleOAuth::decodeTokenResponse(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    json::Reader reader(*object, json::Mode::Strict);
    TokenResponse response;
    response.accessToken = reader.optString(u"access_token");
    response.refreshToken = reader.optString(u"refresh_token");
    response.idToken = reader.optString(u"id_token");
    response.expiresIn = reader.optNumber(u"expires_in");
    response.scope = reader.optString(u"scope");
    response.error = reader.optString(u"error");
    response.errorDescription = reader.optString(u"error_description");
    // One field the reader rejects discards the whole reply, so no half-read token set gets
    // through.
    return reader.ok() ? std::optional(response) : std::nullopt;
}

std::optional<QJsonObject> GoogleOAuth::claims(const std::optional<QString> &token)
{
    if (!token)
        return std::nullopt;
    const QStringList pieces = token->split(u'.', Qt::SkipEmptyParts);
    // A JSON Web Token is header, payload and signature joined by dots, and the claims are in the
    // middle piece. Empty pieces are skipped above, so "a..c" counts two and is refused.
    if (pieces.size() != 3)
        return std::nullopt;
    // With the abort flag a stray character fails the decoding; without it Qt would skip the
    // character and go on.
    const auto decoded = QByteArray::fromBase64Encoding(pieces[1].toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return json::parseObject(*decoded);
}

// Fields the reply leaves out come from the previous session. Without an ID token in the reply
// there are no claims, and the identity too is carried over.
GoogleSession GoogleOAuth::makeSession(const TokenResponse &reply, const std::optional<GoogleSession> &previous)
{
    const QJsonObject claimed = claims(reply.idToken).value_or(QJsonObject());
    // Another account never inherits anything of the session it replaces.
    const QJsonValue subject = claimed.value(u"sub"_s);
    // The second call has no previous session, so it cannot come back here.
    if (previous && subject.isString() && previous->userID != subject.toString())
        return makeSession(reply, std::nullopt);
    // A claim that is missing or not a string takes the fallback.
    const auto claim = [&claimed](const char *key, std::optional<QString> fallback) -> std::optional<QString> {
        const QJsonValue value = claimed.value(QLatin1String(key));
        return value.isString() ? std::optional(value.toString()) : fallback;
    };
    GoogleSession session;
    session.accessToken = reply.accessToken.value_or(previous ? previous->accessToken : QString());
    // Google usually sends no new refresh token on renewal; without the old one the next renewal
    // would fail.
    session.refreshToken = reply.refreshToken ? reply.refreshToken : (previous ? previous->refreshToken : std::nullopt);
    session.idToken = reply.idToken ? reply.idToken : (previous ? previous->idToken : std::nullopt);
    // A lifetime no clock can hold reads like none.
    const qint64 lifetimeMs = reply.expiresIn ? numbers::integerFrom<qint64>(std::round(*reply.expiresIn * 1000)).value_or(3'600'000)
                                              : 3'600'000;
    // An expires_in of 3599 gives 3,599,000 ms from now; a missing one counts as an hour.
    session.expiresAt = QDateTime::currentDateTimeUtc().addMSecs(lifetimeMs);
    // "openid email" becomes two entries; a reply without a scope leaves the granted ones as they
    // were.
    if (reply.scope)
        session.scopes = reply.scope->split(u' ', Qt::SkipEmptyParts);
    else if (previous)
        session.scopes = previous->scopes;
    // This is the id that freshIDToken(account) compares with the caller's account.
    session.userID = claim("sub", previous ? previous->userID : std::nullopt);
    session.email = claim("email", previous ? previous->email : std::nullopt);
    session.name = claim("name", previous ? previous->name : std::nullopt);
    session.givenName = claim("given_name", previous ? previous->givenName : std::nullopt);
    return session;
}

#include "GoogleOAuth.moc"
