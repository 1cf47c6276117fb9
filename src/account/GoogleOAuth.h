#pragma once

#include "account/GoogleSession.h"
#include "core/Cancellation.h"
#include "core/Errors.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class BrowserAuthSession;
class SecretStore;

class GoogleOAuthError final : public VantryError
{
public:
    enum class Kind { Server, NotConfigured, Cancelled, MissingCode, StateMismatch, NotSignedIn, SessionExpired, AccountChanged };

    // Google's own message, or our text about its reply.
    static GoogleOAuthError server(QString message);
    static GoogleOAuthError notConfigured();
    static GoogleOAuthError cancelled();
    static GoogleOAuthError missingCode();
    static GoogleOAuthError stateMismatch();
    static GoogleOAuthError notSignedIn();
    static GoogleOAuthError sessionExpired();
    static GoogleOAuthError accountChanged();

    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    GoogleOAuthError(Kind kind, QString description);
    Kind m_kind;
};

// Who this application is to Google and to the Vantry server's sign-in broker, and where they are.
struct SignInSettings {
    // The Google OAuth client id; empty when sign-in is not configured.
    QString clientID;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    // The Vantry server's address, whose origin holds the sign-in broker; https only.
    QString serverAddress;
    // Who this application is to the broker: the audience of the tokens it issues.
    QString brokerClientID;

    // This build's: the information properties, with Google's published endpoints unless they
    // name others.
    static SignInSettings standard();
    // `configured` when it is an https address, else `google`.
    [[nodiscard]] static QUrl endpoint(const QString &configured, const QUrl &google);
};

class GoogleRefreshFlight;

// The sign-in of the application: the current session, kept in the key store, the renewal of its
// tokens and the sign-in itself. Lives on the main thread.
class GoogleOAuth final : public QObject
{
    Q_OBJECT

public:
    // The key store's item of the session.
    static constexpr QStringView storeAccount = u"google.oauth.session";
    // What sign-in asks Google for.
    static const QStringList baseScopes;

    static GoogleOAuth &shared();
    // Google's token endpoint.
    [[nodiscard]] static QUrl defaultTokenEndpoint();

    // A session held in memory only, starting with `session` (none: signed out); sign-in is not
    // configured. For code that only reads or renews a session.
    explicit GoogleOAuth(std::optional<GoogleSession> session = std::nullopt,
                         QUrl tokenEndpoint = defaultTokenEndpoint(), QObject *parent = nullptr);
    // The application's sign-in: the session read from `store` (loaded beforehand) and written
    // back on every change, and the browser for the sign-in pages. Without a store the session
    // lives in memory; without a browser no sign-in page opens.
    GoogleOAuth(SecretStore *store, BrowserAuthSession *browser, SignInSettings settings,
                QObject *parent = nullptr);
    ~GoogleOAuth() override;

    [[nodiscard]] const std::optional<GoogleSession> &session() const { return m_session; }
    [[nodiscard]] const SignInSettings &settings() const { return m_settings; }

    // The ID token of the session with more than 60 seconds to live, renewing the session when
    // needed. Throws notSignedIn without a session, sessionExpired when the renewed session has
    // no ID token, and the errors of refresh() unchanged.
    QCoro::Task<QString> freshIDToken();
    // The same, only while `account` is the signed-in account's user id; accountChanged otherwise.
    QCoro::Task<QString> freshIDToken(QString account);

    // Renews the session's tokens at Google; callers that arrive while a renewal is out share it.
    QCoro::Task<GoogleSession> refresh();

    // Google's sign-in (authorization code with PKCE) in the user's browser; the new session
    // becomes the current one. Any failure leaves the current session as it was.
    QCoro::Task<GoogleSession> signIn();

    // A Microsoft account's sign-in through the Vantry server's broker, in the user's browser;
    // `developer` asks for the developer workspace. The server's token becomes the session.
    QCoro::Task<GoogleSession> signInWithMicrosoft(bool developer);

    // Ends a sign-in waiting in the browser as cancelled.
    void cancelSignIn();

    // Forgets the session and stops a renewal in flight.
    void signOut();

    // Takes a URL that came back to the application: true when it is a sign-in return (the
    // callback scheme), which goes to the sign-in waiting for it, or nowhere when none waits.
    bool handleReturn(const QUrl &url);

    // The consent page's address; `prompt` consent is asked only while no refresh token is held.
    [[nodiscard]] QUrl authorizationURL(const QStringList &scopes, const QString &verifier, const QString &state,
                                        const QString &nonce) const;

    // The client id of the information properties: "GoogleClientID" when present (even empty),
    // else "GIDClientID", trimmed.
    [[nodiscard]] static QString clientID(const std::optional<QString> &googleClientID,
                                          const std::optional<QString> &gidClientID);
    // The reversed client-id domain, then the client id without that domain.
    [[nodiscard]] static QString callbackScheme(const QString &clientID);
    // The callback scheme followed by ":/oauth2redirect".
    [[nodiscard]] static QString redirectURI(const QString &clientID);
    // The authorization code of a return; throws the sign-in errors its "error", "state" and
    // "code" items call for.
    [[nodiscard]] static QString authorizationCode(const QUrl &callback, const QString &expectedState);
    // URL-safe Base64 without "=" of that many random bytes.
    [[nodiscard]] static QString randomString(int byteCount);
    // The S256 challenge of a PKCE verifier.
    [[nodiscard]] static QString codeChallenge(const QString &verifier);

    // The payload of a JSON Web Token (signature not checked); none for anything else.
    [[nodiscard]] static std::optional<QJsonObject> claims(const std::optional<QString> &token);
    // key=value pairs joined by "&", values percent-encoded but for letters, digits and "-._~".
    [[nodiscard]] static QByteArray formEncoded(const QList<std::pair<QString, QString>> &fields);

Q_SIGNALS:
    void sessionChanged();

private:
    struct TokenResponse {
        std::optional<QString> accessToken, refreshToken, idToken, scope, error, errorDescription;
        std::optional<double> expiresIn;
    };

    void setSession(std::optional<GoogleSession> session);
    QCoro::Task<> runRefresh(std::shared_ptr<GoogleRefreshFlight> flight);
    QCoro::Task<TokenResponse> post(QUrl url, QList<std::pair<QString, QString>> fields, CancellationToken token);
    QCoro::Task<QUrl> authorize(QUrl page, QString state);
    // The broker's origin ("https://host/"); throws notConfigured without a usable address.
    [[nodiscard]] QUrl brokerOrigin() const;
    QCoro::Task<> checkMicrosoftOffered(QUrl origin);
    QCoro::Task<GoogleSession> brokerSession(QUrl origin, QString code, QString verifier);
    QCoro::Task<TokenResponse> exchange(QString code, QString verifier);
    // Throws server("Google's reply could not be read.") when the reply's ID token is not one
    // Google issued to this client for now (and, with a nonce, for this sign-in).
    void checkIDToken(const TokenResponse &reply, const std::optional<QString> &nonce) const;
    [[nodiscard]] static std::optional<TokenResponse> decodeTokenResponse(const QByteArray &body);
    [[nodiscard]] static GoogleSession makeSession(const TokenResponse &reply,
                                                   const std::optional<GoogleSession> &previous);

    SecretStore *m_store = nullptr;
    BrowserAuthSession *m_browser = nullptr;
    SignInSettings m_settings;
    std::optional<GoogleSession> m_session;
    QNetworkAccessManager m_network;
    // The renewal in flight, shared by every caller that waits for it.
    std::shared_ptr<GoogleRefreshFlight> m_flight;
};
