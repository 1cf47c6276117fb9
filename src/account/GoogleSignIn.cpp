// Google's sign-in: authorization code with PKCE in the user's browser, and the checks of what
// comes back.
#include "account/GoogleOAuth.h"

#include "core/Log.h"
#include "platform/BrowserAuthSession.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <vector>

using namespace Qt::StringLiterals;

namespace {
// The ending of Google's client ids for installed applications.
constexpr QStringView clientIDDomain = u"apps.googleusercontent.com";

// Unpadded output has a fixed length for each input size: 16 bytes give 22 characters, 32 give 43
// and 64 give 86.
QString urlSafeBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The precise reason goes to the log only; the caller gets one general message. Since this never
// returns, checkIDToken can use a value right after the test that refuses its absence.
[[noreturn]] void refuseIDToken(const QString &reason)
{
    logLine(u"Auth", u"Google's ID token was refused: "_s + reason, LogLevel::Warning);
    throw GoogleOAuthError::server(u"Google's reply could not be read."_s);
}
} // namespace

QString GoogleOAuth::clientID(const std::optional<QString> &googleClientID, const std::optional<QString> &gidClientID)
{
    // An empty "GoogleClientID" is still the one that counts.
    return googleClientID.value_or(gidClientID.value_or(QString())).trimmed();
}

QString GoogleOAuth::callbackScheme(const QString &clientID)
{
    // For "123-abc.apps.googleusercontent.com" the labels reverse to "com.googleusercontent.apps"
    // and the result is "com.googleusercontent.apps.123-abc". An empty id would still give a
    // prefix ending in a dot, so callers test for an empty id first.
    QStringList labels = clientIDDomain.toString().split(u'.');
    std::reverse(labels.begin(), labels.end());
    QString bare = clientID;
    bare.remove(u'.' + clientIDDomain.toString());
    return labels.join(u'.') + u'.' + bare;
}

QString GoogleOAuth::redirectURI(const QString &clientID)
{
    return callbackScheme(clientID) + u":/oauth2redirect"_s;
}

QString GoogleOAuth::randomString(int byteCount)
{
    // The generator fills whole 32-bit words, so the count is rounded up: 30 bytes need 8 words,
    // of which the first 30 bytes are used.
    std::vector<quint32> words((byteCount + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), byteCount);
    return urlSafeBase64(bytes);
}

QString GoogleOAuth::codeChallenge(const QString &verifier)
{
    // The hash covers the verifier's encoded text, which is what the token request sends later,
    // not the random bytes behind it.
    return urlSafeBase64(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QUrl GoogleOAuth::authorizationURL(const QStringList &scopes, const QString &verifier, const QString &state,
                                   const QString &nonce) const
{
    QUrlQuery query;
    query.addQueryItem(u"client_id"_s, m_settings.clientID);
    query.addQueryItem(u"redirect_uri"_s, redirectURI(m_settings.clientID));
    query.addQueryItem(u"response_type"_s, u"code"_s);
    query.addQueryItem(u"scope"_s, scopes.join(u' '));
    // Only the hash travels through the browser; the verifier itself is first sent in exchange().
    query.addQueryItem(u"code_challenge"_s, codeChallenge(verifier));
    query.addQueryItem(u"code_challenge_method"_s, u"S256"_s);
    query.addQueryItem(u"state"_s, state);
    query.addQueryItem(u"nonce"_s, nonce);
    query.addQueryItem(u"include_granted_scopes"_s, u"true"_s);
    // Offline access brings a refresh token; Google sends a new one only with the consent screen.
    query.addQueryItem(u"access_type"_s, u"offline"_s);
    // A Microsoft session also leads to the consent screen, because brokerSession() leaves its
    // refresh token unset.
    if (!m_session || !m_session->refreshToken)
        query.addQueryItem(u"prompt"_s, u"consent"_s);
    QUrl url = m_settings.authorizationEndpoint;
    // This replaces any query that the configured endpoint already carried.
    url.setQuery(query);
    return url;
}

QString GoogleOAuth::authorizationCode(const QUrl &callback, const QString &expectedState)
{
    const QUrlQuery query(callback);
    // Keeps a missing item apart from an empty one, and undoes percent-encoding in the value.
    const auto item = [&query](const QString &name) -> std::optional<QString> {
        if (!query.hasQueryItem(name))
            return std::nullopt;
        return query.queryItemValue(name, QUrl::FullyDecoded);
    };
    // An error is reported ahead of the other checks, so a declined consent reads as cancelled
    // even when the return has no state or code.
    if (const auto error = item(u"error"_s)) {
        if (*error == u"access_denied"_s)
            throw GoogleOAuthError::cancelled();
        throw GoogleOAuthError::server(u"Google refused the sign-in: "_s + *error + u'.');
    }
    // A return without a state compares as an empty optional, which equals no string, so it is
    // refused like a wrong one.
    if (item(u"state"_s) != expectedState)
        throw GoogleOAuthError::stateMismatch();
    const auto code = item(u"code"_s);
    if (!code || code->isEmpty())
        throw GoogleOAuthError::missingCode();
    return *code;
}

bool GoogleOAuth::handleReturn(const QUrl &url)
{
    // QUrl lower-cases the scheme it parses, while the client id may hold capitals, hence the
    // comparison without case.
    if (m_settings.clientID.isEmpty()
        || url.scheme().compare(callbackScheme(m_settings.clientID), Qt::CaseInsensitive) != 0)
        return false;
    if (m_browser)
        m_browser->handleReturn(url);
    return true;
}

// Shared by both sign-ins. The parameters are taken by value so that they live in the coroutine's
// own frame while the browser is open, whatever becomes of the caller's copies.
QCoro::Task<QUrl> GoogleOAuth::authorize(QUrl page, QString state)
{
    if (!m_browser)
        throw GoogleOAuthError::server(u"The sign-in window could not be opened."_s);
    try {
        auto waiting = m_browser->authenticate(std::move(page), callbackScheme(m_settings.clientID), std::move(state));
        // Awaiting inside the try block lets the handler below translate failures that arrive
        // after the page has opened; handing the task on unawaited would let them escape as
        // BrowserAuthError.
        co_return co_await std::move(waiting);
    } catch (const BrowserAuthError &error) {
        if (error.kind() == BrowserAuthError::Kind::Cancelled)
            throw GoogleOAuthError::cancelled();
        throw GoogleOAuthError::server(u"The sign-in window could not be opened."_s);
    }
}

QCoro::Task<GoogleOAuth::TokenResponse> GoogleOAuth::exchange(QString code, QString verifier)
{
    const QList<std::pair<QString, QString>> fields{
        {u"client_id"_s, m_settings.clientID},
        {u"code"_s, code},
        {u"code_verifier"_s, verifier},
        {u"grant_type"_s, u"authorization_code"_s},
        {u"redirect_uri"_s, redirectURI(m_settings.clientID)},
    };
    auto posting = post(m_settings.tokenEndpoint, fields, CancellationToken());
    co_return co_await std::move(posting);
}

void GoogleOAuth::checkIDToken(const TokenResponse &reply, const std::optional<QString> &nonce) const
{
    // TLS to the token endpoint vouches for who sent it; these checks make sure it is meant for
    // this client, now, and for this sign-in.
    if (!reply.idToken) {
        // With a nonce the reply must carry an ID token. Without one its absence is accepted, but
        // a token that is present still goes through the checks below.
        if (nonce)
            refuseIDToken(u"the reply has none"_s);
        return;
    }
    const std::optional<QJsonObject> claimed = claims(reply.idToken);
    if (!claimed)
        refuseIDToken(u"its claims do not read"_s);
    if (!claimed->value(u"sub"_s).isString())
        refuseIDToken(u"it names no account"_s);
    // QJsonValue compares type as well as content, so a missing audience or an array of audiences
    // is refused too.
    if (claimed->value(u"aud"_s) != QJsonValue(m_settings.clientID))
        refuseIDToken(u"it was issued to another client"_s);
    const QJsonValue issuer = claimed->value(u"iss"_s);
    // Google uses the issuer both with and without the https prefix.
    if (issuer != QJsonValue(u"https://accounts.google.com"_s) && issuer != QJsonValue(u"accounts.google.com"_s))
        refuseIDToken(u"it comes from another issuer"_s);
    const QJsonValue expiry = claimed->value(u"exp"_s);
    // Both sides are whole seconds since 1970, and the token must outlive the current one: at
    // second 1000 an expiry of 1000 is refused and 1001 passes.
    if (!expiry.isDouble() || expiry.toDouble() <= double(QDateTime::currentSecsSinceEpoch()))
        refuseIDToken(u"it has expired"_s);
    if (nonce && claimed->value(u"nonce"_s) != QJsonValue(*nonce))
        refuseIDToken(u"it belongs to another sign-in"_s);
}

QCoro::Task<GoogleSession> GoogleOAuth::signIn()
{
    if (m_settings.clientID.isEmpty())
        throw GoogleOAuthError::notConfigured();
    // The object may be destroyed while the coroutine is suspended, so self is tested after each
    // await, before any member is touched again.
    QPointer<GoogleOAuth> self(this);
    // 64 bytes become 86 characters, within the 43 to 128 that PKCE allows for a verifier.
    const QString verifier = randomString(64);
    const QString state = randomString(32);
    const QString nonce = randomString(16);
    const QUrl page = authorizationURL(baseScopes, verifier, state, nonce);
    logLine(u"Auth", u"Google sign-in opened in the browser"_s);

    auto authorizing = authorize(page, state);
    const QUrl callback = co_await std::move(authorizing);
    if (!self)
        throw GoogleOAuthError::cancelled();
    // The state is compared before the code is spent on a token request.
    const QString code = authorizationCode(callback, state);
    auto exchanging = exchange(code, verifier);
    const TokenResponse reply = co_await std::move(exchanging);
    if (!self)
        throw GoogleOAuthError::cancelled();
    // All checks come before setSession(), so a refused reply leaves the current session in place.
    checkIDToken(reply, nonce);
    const GoogleSession signedIn = makeSession(reply, m_session);
    setSession(signedIn);
    logLine(u"Auth", u"signed in with Google"_s);
    co_return signedIn;
}
