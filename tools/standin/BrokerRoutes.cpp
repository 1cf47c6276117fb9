// Sign-in: the Microsoft broker of the server, and test routes in place of Google's endpoints.
#include "StandinServer.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using httpkit::RecordedRequest;

namespace {
// In seconds: a sign-in code is good for 600 after it is issued, a token for 3600.
constexpr qint64 codeLifetime = 10 * 60;
constexpr qint64 tokenLifetime = 60 * 60;
// These go both into the signed claims and into the plain answer of cliToken, so the two agree.
// The .invalid ending is reserved and never resolves to a real mail host.
const auto microsoftEmail = u"test.user@standin.invalid"_s;
const auto microsoftName = u"Test User"_s;
const auto googleEmail = u"google.user@standin.invalid"_s;

// A missing name gives an empty string, so callers treat missing and empty alike. Percent escapes
// are decoded, but a plus sign stays a plus.
QString item(const QUrlQuery &query, const QString &name)
{
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

// A PKCE challenge as S256 makes it: 43 characters of URL-safe Base64.
bool isChallenge(const QString &challenge)
{
    // The S256 digest has 256 bits and Base64 carries 6 per character, which makes 43 characters
    // without padding.
    static const QRegularExpression shape(u"^[A-Za-z0-9_-]{43}$"_s);
    return shape.match(challenge).hasMatch();
}

// Replaces whatever query the target had with these items.
QUrl withQuery(const QString &target, const QList<std::pair<QString, QString>> &items)
{
    QUrl url(target);
    QUrlQuery query;
    // Each value is encoded here and then passed on as already encoded, so "a+b&c" travels as
    // "a%2Bb%26c" and neither sign is read as a space or a separator at the other end.
    for (const auto &[name, value] : items)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// Takes a code once: a second use finds nothing, and so does an expired code.
template <typename Pending>
std::optional<Pending> take(QHash<QString, Pending> &codes, const QString &code)
{
    const auto found = codes.constFind(code);
    if (found == codes.cend())
        return std::nullopt;
    // Copied out first, because erasing invalidates the iterator.
    Pending pending = *found;
    // Erased before the expiry is looked at, so an expired code leaves the table too when it is
    // presented.
    codes.erase(found);
    if (pending.expires < QDateTime::currentDateTimeUtc())
        return std::nullopt;
    return pending;
}
} // namespace

StandinServer::Answer StandinServer::providers() const
{
    return json(200, QJsonObject{{u"microsoft"_s, true}});
}

// Checks the login request and answers at once with a redirect, with no page in between. The
// challenge and the developer flag wait under the new code until cliToken takes them.
StandinServer::Answer StandinServer::nativeLogin(const RecordedRequest &request)
{
    const QUrlQuery query(request.query);
    const QString state = item(query, u"state"_s);
    const QString challenge = item(query, u"challenge"_s);
    const QString developer = item(query, u"developer"_s);
    // Without a state the client could not match a redirect to its request, so this one problem is
    // answered directly; the later ones go back through the redirect with the state.
    if (state.isEmpty())
        return error(400, u"The login page needs a \"state\"."_s);
    // The provider is tested first: a request with both a wrong provider and a bad challenge
    // reports unsupported_provider.
    QString problem;
    if (item(query, u"provider"_s) != u"microsoft"_s)
        problem = u"unsupported_provider"_s;
    else if (item(query, u"platform"_s) != u"mac-direct"_s || !isChallenge(challenge)
             || (developer != u"0"_s && developer != u"1"_s))
        problem = u"invalid_request"_s;
    if (!problem.isEmpty())
        return redirect(withQuery(redirectUri(), {{u"error"_s, problem}, {u"state"_s, state}}));

    const QString code = Jwt::randomText(32);
    m_brokerCodes.insert(code, PendingCode{challenge, {}, developer == u"1"_s,
                                           QDateTime::currentDateTimeUtc().addSecs(codeLifetime)});
    return redirect(withQuery(redirectUri(), {{u"code"_s, code}, {u"state"_s, state}}));
}

// Trades a code from nativeLogin for a signed token. The client proves that it began the login by
// sending the verifier whose S256 hash is the stored challenge.
StandinServer::Answer StandinServer::cliToken(const RecordedRequest &request)
{
    const QJsonObject body = request.json().object();
    const QJsonValue code = body.value(u"code"_s);
    const QJsonValue verifier = body.value(u"verifier"_s);
    if (!code.isString() || !verifier.isString())
        return error(400, u"The token request needs \"code\" and \"verifier\" as text."_s);
    // The code is spent here, before the verifier is compared, so a wrong verifier costs the
    // client its code and it has to log in again.
    const auto pending = take(m_brokerCodes, code.toString());
    if (!pending)
        return error(400, u"The code is unknown, used or expired."_s);
    if (Jwt::s256(verifier.toString()) != pending->challenge)
        return error(400, u"The verifier does not match the challenge."_s);

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 expires = now + tokenLifetime;
    // The developer flag chosen on the login request comes back as a claim.
    const QString token = m_jwt.sign(QJsonObject{
        {u"iss"_s, baseUrl().toString()},
        {u"sub"_s, QString::fromLatin1(microsoftUser)},
        {u"aud"_s, m_options.brokerClientId},
        {u"email"_s, microsoftEmail},
        {u"name"_s, microsoftName},
        {u"developer"_s, pending->developer},
        {u"iat"_s, now},
        {u"exp"_s, expires},
    });
    // The claim "exp" counts seconds but "expiresAt" counts milliseconds: 1700000000 becomes
    // 1700000000000. The product is taken as a double, which holds such values exactly.
    return json(200, QJsonObject{{u"token"_s, token},
                                 {u"expiresAt"_s, double(expires) * 1000},
                                 {u"email"_s, microsoftEmail},
                                 {u"name"_s, microsoftName}});
}

StandinServer::Answer StandinServer::googleAuth(const RecordedRequest &request)
{
    const QUrlQuery query(request.query);
    // Like Google, a wrong client or redirect is shown, never sent back to the redirect.
    if (item(query, u"client_id"_s) != m_options.googleClientId)
        return error(400, u"Unknown client_id."_s);
    if (item(query, u"redirect_uri"_s) != redirectUri())
        return error(400, u"The redirect_uri does not belong to this client."_s);
    // Unlike in nativeLogin the state may be empty here; it is sent back as it came.
    const QString state = item(query, u"state"_s);
    const QString challenge = item(query, u"code_challenge"_s);
    if (item(query, u"response_type"_s) != u"code"_s || item(query, u"code_challenge_method"_s) != u"S256"_s
        || !isChallenge(challenge)) {
        return redirect(withQuery(redirectUri(), {{u"error"_s, u"invalid_request"_s}, {u"state"_s, state}}));
    }
    const QString code = Jwt::randomText(32);
    // The nonce is kept with the code so that googleToken can put it into the ID token, where the
    // client compares it with the one it sent.
    m_googleCodes.insert(code, PendingCode{challenge, item(query, u"nonce"_s), false,
                                           QDateTime::currentDateTimeUtc().addSecs(codeLifetime)});
    return redirect(withQuery(redirectUri(), {{u"code"_s, code}, {u"state"_s, state}}));
}

// Builds the answer shared by both grants of googleToken. The refresh token is not part of it; the
// code grant adds that itself.
QJsonObject StandinServer::googleTokens(const QString &nonce)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{
        {u"iss"_s, u"https://accounts.google.com"_s},
        {u"aud"_s, m_options.googleClientId},
        {u"azp"_s, m_options.googleClientId},
        {u"sub"_s, QString::fromLatin1(googleUser)},
        {u"email"_s, googleEmail},
        {u"email_verified"_s, true},
        {u"name"_s, u"Google Test User"_s},
        {u"given_name"_s, u"Google"_s},
        {u"iat"_s, now},
        {u"exp"_s, now + tokenLifetime},
    };
    // A refresh passes no nonce, and the claim is then left out rather than sent empty.
    if (!nonce.isEmpty())
        claims.insert(u"nonce"_s, nonce);
    // The access token is random text and is not stored here; the ID token is the signed part. The
    // lifetime reported is 3599 seconds, one less than the ID token's.
    return {{u"access_token"_s, Jwt::randomText(32)},
            {u"expires_in"_s, tokenLifetime - 1},
            {u"id_token"_s, m_jwt.sign(claims)},
            {u"scope"_s, u"openid https://www.googleapis.com/auth/userinfo.email "
                         u"https://www.googleapis.com/auth/userinfo.profile"_s},
            {u"token_type"_s, u"Bearer"_s}};
}

StandinServer::Answer StandinServer::googleToken(const RecordedRequest &request)
{
    const auto refusal = [](int status, const QString &code, const QString &description) {
        return json(status, QJsonObject{{u"error"_s, code}, {u"error_description"_s, description}});
    };
    // Form bodies write a space as a plus, which QUrlQuery leaves alone. The swap must come before
    // decoding: "a+b%2Bc" gives "a b+c", while swapping afterwards would also lose the real plus.
    const QUrlQuery form(QString::fromUtf8(request.body).replace(u'+', u' '));
    if (item(form, u"client_id"_s) != m_options.googleClientId)
        return refusal(401, u"invalid_client"_s, u"The OAuth client was not found."_s);
    const QString grant = item(form, u"grant_type"_s);
    // A refresh token stays valid after use and the answer brings no new one, so the client must
    // go on using the one it has.
    if (grant == u"refresh_token"_s) {
        if (!m_refreshTokens.contains(item(form, u"refresh_token"_s)))
            return refusal(400, u"invalid_grant"_s, u"Token has been expired or revoked."_s);
        return json(200, googleTokens({}));
    }
    if (grant != u"authorization_code"_s)
        return refusal(400, u"unsupported_grant_type"_s, u"Invalid grant_type: "_s + grant);
    // Tested before the code is taken, so a wrong redirect leaves the code usable, while a wrong
    // verifier below spends it.
    if (item(form, u"redirect_uri"_s) != redirectUri())
        return refusal(400, u"redirect_uri_mismatch"_s, u"Bad Request"_s);
    const auto pending = take(m_googleCodes, item(form, u"code"_s));
    if (!pending || Jwt::s256(item(form, u"code_verifier"_s)) != pending->challenge)
        return refusal(400, u"invalid_grant"_s, u"Malformed auth code."_s);
    QJsonObject tokens = googleTokens(pending->nonce);
    const QString refreshToken = Jwt::randomText(32);
    // Stored before keepRefreshTokens is called and before the client gets it, so a refresh sent
    // right after this answer finds it.
    m_refreshTokens.insert(refreshToken, QString::fromLatin1(googleUser));
    keepRefreshTokens();
    tokens.insert(u"refresh_token"_s, refreshToken);
    return json(200, tokens);
}
