#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace signintest {

inline constexpr char clientID[] = "1234-abcd.apps.googleusercontent.com";

// A JSON Web Token with these claims (unsigned: the signature is never checked).
inline QString jwt(const QJsonObject &claims)
{
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"none"})") + QLatin1Char('.') + part(QJsonDocument(claims).toJson(QJsonDocument::Compact))
        + QStringLiteral(".sig");
}

// The claims of an ID token Google would issue to the test client for `subject`, valid an hour.
inline QJsonObject googleClaims(const QString &subject, const QString &nonce = {})
{
    QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                       {QStringLiteral("aud"), QString::fromLatin1(clientID)},
                       {QStringLiteral("sub"), subject},
                       {QStringLiteral("exp"), double(QDateTime::currentSecsSinceEpoch() + 3600)}};
    if (!nonce.isEmpty())
        claims.insert(QStringLiteral("nonce"), nonce);
    return claims;
}

} // namespace signintest
