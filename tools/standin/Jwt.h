#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// JSON Web Tokens signed with HMAC-SHA256 under a secret made for this run, or a given one.
class Jwt final
{
public:
    Jwt();
    explicit Jwt(QByteArray secret);

    [[nodiscard]] QString sign(const QJsonObject &claims) const;
    // The claims of a token this run signed that has not expired; none for anything else.
    [[nodiscard]] std::optional<QJsonObject> verify(const QString &token) const;

    // URL-safe Base64 without padding.
    [[nodiscard]] static QByteArray base64Url(const QByteArray &data);
    // SHA-256 of the text, as URL-safe Base64 without padding (the PKCE S256 transform).
    [[nodiscard]] static QString s256(const QString &verifier);
    // `bytes` random bytes as URL-safe Base64 without padding.
    [[nodiscard]] static QString randomText(int bytes);

private:
    QByteArray m_secret;
};
