#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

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

    // The key store's form: a JSON object keyed by the field names, optional fields left out when
    // empty, "expiresAt" in seconds since 2001-01-01 00:00 UTC.
    [[nodiscard]] QByteArray toStoredJson() const;
    // Needs "accessToken", "expiresAt" and "scopes"; snake_case keys are read as camelCase.
    [[nodiscard]] static std::optional<GoogleSession> fromStoredJson(const QByteArray &data);
};
