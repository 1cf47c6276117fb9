/*
 * Runs the browser sign-in of GoogleOAuth from the opened consent page to the stored session,
 * without a real browser or Google. A test starts the sign-in, reads state and nonce from the page
 * the code tried to open, scripts the token reply to match, and feeds a return address back. That
 * order is fixed, since both values are new for each attempt. The remaining tests call the helpers
 * for random text, the code challenge, client ID, callback scheme and endpoints directly.
 */
#include "account/GoogleOAuth.h"

#include "account/SignInFixture.h"
#include "account/SignInTokens.h"
#include "support/LogCapture.h"

#include <QRegularExpression>
#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using signintest::googleClaims;
using signintest::jwt;
using testsupport::awaitTask;
using testsupport::ScriptedReply;

namespace {
// Adds a scripted token exchange to the shared fixture in two steps: answerExchange only notes
// what to answer, and returnWith builds the reply once the page is open. The split is needed
// because the ID token must repeat a nonce unknown until then.
class GoogleSignInTest : public SignInFixture
{
public:
    // Google's token endpoint answers the code exchange with tokens for `user`, the ID token
    // carrying the claims `adjust` leaves.
    void answerExchange(const QString &user, const std::function<void(QJsonObject &)> &adjust = {},
                        const QString &refreshToken = u"refresh-new"_s)
    {
        m_user = user;
        m_adjust = adjust;
        m_refreshToken = refreshToken;
    }

    // The return for the page the browser was asked to open, scripting the exchange's answer
    // with the nonce that page sent.
    QString returnWith(const QString &extra)
    {
        // The correct nonce goes in before the adjustment runs, so that a test can still replace
        // or remove it.
        QJsonObject claims = googleClaims(m_user, pageItem(u"nonce"_s));
        if (m_adjust)
            m_adjust(claims);
        QJsonObject reply{{u"access_token"_s, u"access-"_s + m_user},
                          {u"id_token"_s, jwt(claims)},
                          {u"expires_in"_s, 3600},
                          {u"scope"_s, u"openid email profile"_s}};
        // An empty text stands for a reply with no refresh_token field, which differs from a field
        // with an empty value.
        if (!m_refreshToken.isEmpty())
            reply.insert(u"refresh_token"_s, m_refreshToken);
        server.on("POST", u"/token"_s, ScriptedReply::json(200, reply));
        // The caller's part is appended as it is and therefore brings its own leading "&". An
        // empty one gives a return that carries nothing but the state.
        return u"state="_s + pageItem(u"state"_s) + extra;
    }

    // These defaults serve the tests that call returnWith without answerExchange; the fixture
    // object is new for each test, so changes do not carry over.
    QString m_user = u"user-a"_s;
    std::function<void(QJsonObject &)> m_adjust;
    QString m_refreshToken = u"refresh-new"_s;
};

// An existing session with an hour left. The name is filled in so that a test can notice if it
// leaks into another account's session.
GoogleSession signedInSession(const QString &user, bool withRefreshToken)
{
    GoogleSession s;
    s.accessToken = u"access"_s;
    if (withRefreshToken)
        s.refreshToken = u"refresh-"_s + user;
    s.idToken = u"id"_s;
    s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    s.userID = user;
    s.email = user + u"@example.com"_s;
    s.name = u"Ada Lovelace"_s;
    return s;
}
} // namespace

TEST_F(GoogleSignInTest, SignsInThroughTheBrowserAndStoresTheSession)
{
    auto auth = makeAuth(std::nullopt);
    // The callback supplies the return address and is evaluated after the page has been opened,
    // because returnWith reads that page.
    const auto result = signInReturning(*auth, [this] { return returnWith(u"&code=the-code"_s); });
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    EXPECT_EQ(result.value->userID, u"user-a"_s);
    EXPECT_EQ(result.value->refreshToken, u"refresh-new"_s);
    EXPECT_EQ(result.value->scopes, (QStringList{u"openid"_s, u"email"_s, u"profile"_s}));
    EXPECT_EQ(auth->session(), result.value);
    EXPECT_TRUE(testsupport::waitUntil([&] { return storeHolds(*auth); }));

    // The code exchange: five fields, no secret, the verifier whose challenge the page carried.
    ASSERT_EQ(server.requestCount(), 1);
    const QUrlQuery form(QString::fromUtf8(server.requests().constFirst().body));
    EXPECT_EQ(form.queryItems().size(), 5);
    EXPECT_EQ(form.queryItemValue(u"code"_s), u"the-code"_s);
    EXPECT_EQ(form.queryItemValue(u"grant_type"_s), u"authorization_code"_s);
    // FullyDecoded turns percent-encoded delimiters back into plain characters, so the address can
    // be compared as text.
    EXPECT_EQ(form.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded),
              u"com.googleusercontent.apps.1234-abcd:/oauth2redirect"_s);
    // The page carries only the challenge and the exchange only the verifier. Hashing the verifier
    // again must give the challenge, or the server could not link the two.
    EXPECT_EQ(GoogleOAuth::codeChallenge(form.queryItemValue(u"code_verifier"_s)), pageItem(u"code_challenge"_s));
}

TEST_F(GoogleSignInTest, TheConsentPageAsksForConsentOnlyWithoutARefreshToken)
{
    struct Row {
        const char *name;
        std::optional<GoogleSession> stored;
        // Eleven parameters when consent is asked for, ten when prompt is left out because a
        // refresh token is already held.
        qsizetype items;
    };
    const Row rows[] = {
        {"signed out", std::nullopt, 11},
        {"signed in without refresh token", signedInSession(u"a"_s, false), 11},
        {"signed in with refresh token", signedInSession(u"a"_s, true), 10},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto auth = makeAuth(row.stored);
        // The address is built directly with fixed texts, so no sign-in runs and no browser is
        // involved.
        const QUrl page = auth->authorizationURL(GoogleOAuth::baseScopes, u"v"_s, u"s"_s, u"n"_s);
        const QUrlQuery query(page);
        const auto items = query.queryItems();
        // A fatal check, since the loop below uses the item's position as an index into the eleven
        // names.
        ASSERT_EQ(items.size(), row.items);
        // The order matters as well as the names. prompt stands last, so with ten items the loop
        // simply ends before it.
        const QStringList names{u"client_id"_s, u"redirect_uri"_s, u"response_type"_s, u"scope"_s,
                                u"code_challenge"_s, u"code_challenge_method"_s, u"state"_s, u"nonce"_s,
                                u"include_granted_scopes"_s, u"access_type"_s, u"prompt"_s};
        for (qsizetype i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i].first, names[i]);
        if (row.items == 11) {
            EXPECT_EQ(items.last().second, u"consent"_s);
        }
        // The raw encoded text is searched, because reading the item through the query could hide
        // whether the space was sent as %20.
        EXPECT_TRUE(page.toString(QUrl::FullyEncoded).contains(u"scope=openid%20email%20profile"_s));
        EXPECT_EQ(page.path(), u"/auth"_s);
    }
}

TEST_F(GoogleSignInTest, ReturnsThatDoNotCarryThisSignInsCodeFail)
{
    struct Row {
        const char *name;
        // A function and not a finished text: the table is built before any page is open, and each
        // row needs the state of its own attempt.
        std::function<QString(GoogleSignInTest &)> query;
        QString error;
    };
    const QString refused = u"Google refused the sign-in: server_error."_s;
    // An error outweighs a code in the same return, and access_denied is reported as a
    // cancellation instead of a refusal. A wrong and a missing state share one message, as do an
    // empty and a missing code.
    const Row rows[] = {
        {"error and code", [](auto &t) { return t.returnWith(u"&error=server_error&code=c"_s); }, refused},
        {"access denied", [](auto &t) { return t.returnWith(u"&error=access_denied"_s); }, u"Sign-in was cancelled."_s},
        {"state one character off",
         [](auto &t) {
             QString query = t.returnWith(u"&code=c"_s);
             // The character before the first "&" is the last one of the state. In
             // "state=abC&code=c" the "&" is at 9, so position 8, the "C", becomes "A".
             const qsizetype last = query.indexOf(u'&') - 1;
             // An "A" turns into "B" and anything else into "A", so the result differs from the
             // real state whatever it ended in.
             query[last] = query[last] == u'A' ? u'B' : u'A';
             return query;
         },
         u"The sign-in response did not match this request and was ignored."_s},
        {"no state", [](auto &) { return u"code=c"_s; }, u"The sign-in response did not match this request and was ignored."_s},
        {"empty code", [](auto &t) { return t.returnWith(u"&code="_s); }, u"Google did not return an authorization code."_s},
        {"no code", [](auto &t) { return t.returnWith(QString()); }, u"Google did not return an authorization code."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The request log is shared by the rows, so it is emptied to let each count start at zero.
        server.clearLog();
        // Starting from a signed-in user shows that a failed attempt leaves the existing session
        // in place.
        auto auth = makeAuth(signedInSession(u"before"_s, true));
        const auto result = signInReturning(*auth, [&] { return row.query(*this); });
        EXPECT_EQ(result.errorText(), row.error);
        EXPECT_EQ(server.requestCount(), 0); // no code was exchanged
        EXPECT_EQ(auth->session()->userID, u"before"_s);
    }
}

TEST_F(GoogleSignInTest, TheFirstOfTwoCodesIsExchanged)
{
    auto auth = makeAuth(std::nullopt);
    // A repeated parameter is not an error; the sign-in goes on with the earlier value.
    const auto result = signInReturning(*auth, [this] { return returnWith(u"&code=first&code=second"_s); });
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(server.requests().constFirst().body)).queryItemValue(u"code"_s), u"first"_s);
}

TEST_F(GoogleSignInTest, AnIDTokenNotMadeForThisSignInIsRefused)
{
    struct Row {
        const char *name;
        std::function<void(QJsonObject &)> adjust;
    };
    // Each row spoils one claim of an otherwise valid token. The audience must be a plain text: a
    // list is refused even when this client's ID is its only entry. Expiry gets no grace for being
    // five seconds late.
    const Row rows[] = {
        {"another client", [](QJsonObject &c) { c.insert(u"aud"_s, u"5678-x.apps.googleusercontent.com"_s); }},
        {"audience as a list", [](QJsonObject &c) { c.insert(u"aud"_s, QJsonArray{QString::fromLatin1(signintest::clientID)}); }},
        {"foreign issuer", [](QJsonObject &c) { c.insert(u"iss"_s, u"https://accounts.example.com"_s); }},
        {"expired", [](QJsonObject &c) { c.insert(u"exp"_s, double(QDateTime::currentSecsSinceEpoch() - 5)); }},
        {"nonce missing", [](QJsonObject &c) { c.remove(u"nonce"_s); }},
        {"nonce of another sign-in", [](QJsonObject &c) { c.insert(u"nonce"_s, u"other"_s); }},
        {"no account", [](QJsonObject &c) { c.remove(u"sub"_s); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, so that the count of one refusal below is not raised by
        // earlier rows.
        testsupport::LogCapture log;
        auto auth = makeAuth(std::nullopt);
        answerExchange(u"user-a"_s, row.adjust);
        const auto result = signInReturning(*auth, [this] { return returnWith(u"&code=c"_s); });
        // The user sees the same text for every reason; the log entry is where a refused ID token
        // can be told from a broken reply.
        EXPECT_EQ(result.errorText(), u"Google's reply could not be read."_s);
        EXPECT_FALSE(auth->session().has_value());
        const QStringList refusals = log.matching(u"[Auth] Google's ID token was refused"_s);
        EXPECT_EQ(refusals.size(), 1);
        // Encoded JSON objects that open with a brace and a quote start with "eyJ", so this prefix
        // reveals token text in any log line.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(u"eyJ"_s)) << line.toStdString(); // no token text
    }
    // The accepted issuer without its scheme.
    auto auth = makeAuth(std::nullopt);
    answerExchange(u"user-a"_s, [](QJsonObject &c) { c.insert(u"iss"_s, u"accounts.google.com"_s); });
    EXPECT_TRUE(signInReturning(*auth, [this] { return returnWith(u"&code=c"_s); }).ok());
}

TEST_F(GoogleSignInTest, AnotherAccountSigningInInheritsNothing)
{
    // A's session holds a refresh token; B's sign-in brings none.
    auto auth = makeAuth(signedInSession(u"user-a"_s, true));
    // The empty last argument leaves refresh_token out of the reply. Keeping A's token here would
    // let B's session be renewed as A.
    answerExchange(u"user-b"_s, {}, QString());
    const auto result = signInReturning(*auth, [this] { return returnWith(u"&code=c"_s); });
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    EXPECT_EQ(auth->session()->userID, u"user-b"_s);
    EXPECT_EQ(auth->session()->refreshToken, std::nullopt);
    EXPECT_EQ(auth->session()->name, std::nullopt);

    // The same account signing in again keeps its refresh token.
    auto again = makeAuth(signedInSession(u"user-a"_s, true));
    // Same reply shape as before, with only the user ID now matching the stored session. That
    // match decides whether the old refresh token is kept.
    answerExchange(u"user-a"_s, {}, QString());
    ASSERT_TRUE(signInReturning(*again, [this] { return returnWith(u"&code=c"_s); }).ok());
    EXPECT_EQ(again->session()->refreshToken, u"refresh-user-a"_s);
}

TEST_F(GoogleSignInTest, WithoutAClientIDNothingOpens)
{
    // An empty client ID is refused before the browser is used, which the empty list of opened
    // pages confirms.
    GoogleOAuth auth(&store, &browser, SignInSettings{QString(), server.url(u"/auth"_s), server.url(u"/token"_s), QString(), QString()});
    EXPECT_EQ(awaitTask(auth.signIn()).errorText(), u"This build has no Google client ID. Add GoogleClientID to Info.plist."_s);
    EXPECT_TRUE(opened.isEmpty());
    // With an empty ID the callback scheme would end in a bare dot. An address of that form must
    // still not be taken for a sign-in return.
    EXPECT_FALSE(auth.handleReturn(QUrl(u"com.googleusercontent.apps.:/oauth2redirect?code=c"_s)));

    // The opener reports failure by returning false, and the sign-in has to end with an error
    // instead of waiting for a return that cannot come.
    BrowserAuthSession nowhere([](const QUrl &) { return false; });
    GoogleOAuth refused(&store, &nowhere, settings());
    EXPECT_EQ(awaitTask(refused.signIn()).errorText(), u"The sign-in window could not be opened."_s);
}

TEST_F(GoogleSignInTest, CancellingTheBrowserEndsTheSignInAsCancelled)
{
    auto auth = makeAuth(std::nullopt);
    auto running = auth->signIn();
    // Cancelling only makes sense once the page has been requested, so the test waits for that
    // before it goes on.
    ASSERT_TRUE(testsupport::waitUntil([this] { return !opened.isEmpty(); }));
    browser.cancel();
    EXPECT_EQ(awaitTask(std::move(running)).errorText(), u"Sign-in was cancelled."_s);

    // A late return of that attempt is a sign-in return all the same, and changes nothing.
    testsupport::LogCapture log;
    // The state is the right one for the cancelled attempt, so only the fact that the attempt is
    // over keeps the code from being exchanged. True means that the address was recognised, not
    // that a sign-in succeeded.
    EXPECT_TRUE(auth->handleReturn(callback(u"state="_s + pageItem(u"state"_s) + u"&code=late-code"_s)));
    EXPECT_FALSE(auth->session().has_value());
    EXPECT_EQ(server.requestCount(), 0);
    // The code is still a credential, so it must not appear in the log even when it goes unused.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(u"late-code"_s)) << line.toStdString();
}

TEST(GoogleSignIn, RandomTextsAndTheChallenge)
{
    const QRegularExpression urlSafe(u"^[A-Za-z0-9_-]+$"_s);
    // Base64 packs six bits into a character, and no padding is added: 64 bytes are 512 bits,
    // which need 86 characters, 32 bytes need 43 and 16 bytes need 22.
    for (const auto &[bytes, length] : {std::pair{64, 86}, {32, 43}, {16, 22}}) {
        const QString text = GoogleOAuth::randomString(bytes);
        EXPECT_EQ(text.size(), length);
        EXPECT_TRUE(urlSafe.match(text).hasMatch()) << text.toStdString();
        // Two calls of the same length must differ. With at least 128 random bits an accidental
        // match is not a practical concern.
        EXPECT_NE(text, GoogleOAuth::randomString(bytes));
    }
    // RFC 7636, appendix B.
    EXPECT_EQ(GoogleOAuth::codeChallenge(u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s),
              u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s);
}

TEST(GoogleSignIn, ClientIDAndCallbackScheme)
{
    // The first argument wins over the second whenever it is present, and surrounding white space,
    // line breaks included, is trimmed from either.
    EXPECT_EQ(GoogleOAuth::clientID(u" id-1 \n"_s, u"gid"_s), u"id-1"_s);
    EXPECT_EQ(GoogleOAuth::clientID(QString(), u"gid"_s), QString()); // present but empty counts
    EXPECT_EQ(GoogleOAuth::clientID(std::nullopt, u" gid "_s), u"gid"_s);
    EXPECT_EQ(GoogleOAuth::clientID(std::nullopt, std::nullopt), QString());

    EXPECT_EQ(GoogleOAuth::callbackScheme(u"1234-abcd.apps.googleusercontent.com"_s), u"com.googleusercontent.apps.1234-abcd"_s);
    // An ID without the usual ending is used whole behind the reversed prefix; with the ending,
    // only the part before it is kept.
    EXPECT_EQ(GoogleOAuth::callbackScheme(u"plain-id"_s), u"com.googleusercontent.apps.plain-id"_s);
    EXPECT_EQ(GoogleOAuth::redirectURI(u"x.apps.googleusercontent.com"_s), u"com.googleusercontent.apps.x:/oauth2redirect"_s);
}

TEST(GoogleSignIn, EndpointsComeFromTheEnvironmentOnlyOverTLS)
{
    const QUrl googleAuth(u"https://accounts.google.com/o/oauth2/v2/auth"_s);
    const QUrl googleToken(u"https://oauth2.googleapis.com/token"_s);
    const struct {
        const char *name;
        QByteArray auth, token;
        QUrl expectedAuth, expectedToken;
    } rows[] = {
        {"unset", {}, {}, googleAuth, googleToken},
        {"the stand-in's test routes", "https://127.0.0.1:8443/test/google/auth",
         "https://127.0.0.1:8443/test/google/token", QUrl(u"https://127.0.0.1:8443/test/google/auth"_s),
         QUrl(u"https://127.0.0.1:8443/test/google/token"_s)},
        {"plain http is refused", "http://127.0.0.1:8080/auth", "http://127.0.0.1:8080/token", googleAuth, googleToken},
        {"not an address", "not a url", "https:///token", googleAuth, googleToken},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        qputenv("GoogleAuthorizationEndpoint", row.auth);
        qputenv("GoogleTokenEndpoint", row.token);
        // The settings are asked for again in each row, after the variables have changed, so they
        // must not be remembered from an earlier call.
        const SignInSettings settings = SignInSettings::standard();
        EXPECT_EQ(settings.authorizationEndpoint, row.expectedAuth);
        EXPECT_EQ(settings.tokenEndpoint, row.expectedToken);
    }
    // The environment belongs to the whole process, so the variables are removed to keep later
    // tests from picking up the last row.
    qunsetenv("GoogleAuthorizationEndpoint");
    qunsetenv("GoogleTokenEndpoint");
}
