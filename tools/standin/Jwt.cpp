/*
 * Signs and checks HS256 tokens, and makes random text and S256 hashes. sign() joins the encoded
 * header and claims with a dot and appends the HMAC of that text; verify() computes the HMAC again
 * over the first two parts and reads the claims only once it matches. Both use m_secret, so a
 * token is good only for an object with the same secret.
 */
#include "Jwt.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace {
// The count must be a multiple of 4, because whole 32-bit words are written: with 10, only 8 bytes
// would be filled and the last 2 left uninitialised.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

QByteArray signature(const QByteArray &input, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256);
}
} // namespace

Jwt::Jwt()
    : m_secret(randomBytes(32))
{
}

Jwt::Jwt(QByteArray secret)
    : m_secret(std::move(secret))
{
}

QByteArray Jwt::base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString Jwt::s256(const QString &verifier)
{
    return QString::fromLatin1(base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
}

QString Jwt::randomText(int bytes)
{
    // Rounds up to whole words for randomBytes() and cuts the surplus: for 10 bytes, (10 + 3) / 4
    // * 4 makes 12, of which 10 are kept.
    return QString::fromLatin1(base64Url(randomBytes((bytes + 3) / 4 * 4).left(bytes)));
}

QString Jwt::sign(const QJsonObject &claims) const
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray input = header + '.' + payload;
    return QString::fromLatin1(input + '.' + base64Url(signature(input, m_secret)));
}

std::optional<QJsonObject> Jwt::verify(const QString &token) const
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3)
        return std::nullopt;
    // Computed over the parts as received, still encoded. The token's header is not consulted, so
    // the algorithm is HMAC-SHA256 whatever it names.
    const QByteArray expected = base64Url(signature(parts[0] + '.' + parts[1], m_secret));
    // Compared in full whatever the first difference, so timing says nothing about the secret.
    if (expected.size() != parts[2].size())
        return std::nullopt;
    // Gathers the differing bits of all bytes; it stays 0 only when every byte is equal.
    int difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= expected[i] ^ parts[2][i];
    if (difference != 0)
        return std::nullopt;
    const auto payload = QByteArray::fromBase64Encoding(parts[1], QByteArray::Base64UrlEncoding);
    if (!payload)
        return std::nullopt;
    const QJsonObject claims = QJsonDocument::fromJson(*payload).object();
    // A token without "exp" reads as 0 and so counts as expired, and one whose "exp" equals the
    // current second is refused too.
    if (claims.value(QLatin1String("exp")).toDouble() <= QDateTime::currentSecsSinceEpoch())
        return std::nullopt;
    return claims;
}
