#pragma once

#include "core/Cancellation.h"
#include "core/Errors.h"

#include <QDateTime>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The signed-in account, whatever the sign-in method. Its ID token is the bearer credential of
// every request to the Vantry server.
struct GoogleSession {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> idToken;
    QDateTime expiresAt;
    QStringList scopes;
    // The token's "sub" claim: the account's identity, also chat sync's account.
    std::optional<QString> userID;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> givenName;
    // None for Google sessions; "microsoft" for sessions the server issued.
    std::optional<QString> authProvider;

    bool operator==(const GoogleSession &) const = default;
};

class GoogleOAuthError final : public VantryError
{
public:
    enum class Kind { Server, NotSignedIn, SessionExpired, AccountChanged };

    // Google's own message, or our text about its reply.
    static GoogleOAuthError server(QString message);
    static GoogleOAuthError notSignedIn();
    static GoogleOAuthError sessionExpired();
    static GoogleOAuthError accountChanged();

    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    GoogleOAuthError(Kind kind, QString description);
    Kind m_kind;
};

class GoogleRefreshFlight;

// The sign-in of the application: the current session and the renewal of its tokens. Lives on
// the main thread.
class GoogleOAuth final : public QObject
{
    Q_OBJECT

public:
    static GoogleOAuth &shared();
    // Google's token endpoint.
    [[nodiscard]] static QUrl defaultTokenEndpoint();

    // Starts with `session` signed in (none: signed out).
    explicit GoogleOAuth(std::optional<GoogleSession> session = std::nullopt,
                         QUrl tokenEndpoint = defaultTokenEndpoint(), QObject *parent = nullptr);
    ~GoogleOAuth() override;

    [[nodiscard]] const std::optional<GoogleSession> &session() const { return m_session; }

    // The ID token of the session with more than 60 seconds to live, renewing the session when
    // needed. Throws notSignedIn without a session, sessionExpired when the renewed session has
    // no ID token, and the errors of refresh() unchanged.
    QCoro::Task<QString> freshIDToken();

    // Renews the session's tokens at Google; callers that arrive while a renewal is out share it.
    QCoro::Task<GoogleSession> refresh();

    // Forgets the session and stops a renewal in flight.
    void signOut();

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
    [[nodiscard]] static std::optional<TokenResponse> decodeTokenResponse(const QByteArray &body);
    [[nodiscard]] static GoogleSession makeSession(const TokenResponse &reply,
                                                   const std::optional<GoogleSession> &previous);

    std::optional<GoogleSession> m_session;
    QUrl m_tokenEndpoint;
    QNetworkAccessManager m_network;
    // The renewal in flight, shared by every caller that waits for it.
    std::shared_ptr<GoogleRefreshFlight> m_flight;
};
