/*
 * Turns a session into compact JSON and reads it back, so that a stored session survives a
 * restart. Writing uses camelCase keys; reading first brings each key to that spelling, then takes
 * the fields from the rebuilt object. Both directions measure the expiry from the same reference
 * date, so a change to one needs the same change in the other. Input that does not read gives no
 * session rather than a partly filled one.
 */
#include "account/GoogleSession.h"

#include "core/Json.h"
#include "core/Numbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// The reference date of the stored "expiresAt".
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// "refresh_token" -> "refreshToken"; keys without an underscore pass unchanged.
QString camelCased(const QString &key)
{
    if (!key.contains(u'_'))
        return key;
    QString out;
    bool upper = false;
    for (const QChar c : key) {
        if (c == u'_') {
            // A leading underscore is dropped without raising the next letter: "_id_token" becomes
            // "idToken".
            upper = !out.isEmpty();
            continue;
        }
        out += upper ? c.toUpper() : c;
        upper = false;
    }
    return out;
}
} // namespace

QByteArray GoogleSession::toStoredJson() const
{
    QJsonObject object;
    object.insert(u"accessToken"_s, accessToken);
    // Fractions keep the milliseconds: an expiry 90500 ms after the reference date is stored as
    // 90.5.
    object.insert(u"expiresAt"_s, double(referenceDate.msecsTo(expiresAt)) / 1000.0);
    object.insert(u"scopes"_s, QJsonArray::fromStringList(scopes));
    const std::pair<const char16_t *, const std::optional<QString> *> optional[] = {
        {u"refreshToken", &refreshToken}, {u"idToken", &idToken},     {u"userID", &userID},
        {u"email", &email},               {u"name", &name},           {u"givenName", &givenName},
        {u"authProvider", &authProvider},
    };
    for (const auto &[key, value] : optional) {
        // An absent value writes no key, while a present but empty string is still written, so the
        // two stay distinct.
        if (*value)
            object.insert(QString::fromUtf16(key), **value);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<GoogleSession> GoogleSession::fromStoredJson(const QByteArray &data)
{
    const std::optional<QJsonObject> parsed = json::parseObject(data);
    if (!parsed)
        return std::nullopt;
    QJsonObject object;
    for (auto it = parsed->constBegin(); it != parsed->constEnd(); ++it)
        object.insert(camelCased(it.key()), it.value());

    json::Reader reader(object, json::Mode::Strict);
    GoogleSession session;
    session.accessToken = reader.string(u"accessToken");
    const double expiresAt = reader.number(u"expiresAt");
    const QJsonArray scopes = reader.array(u"scopes");
    session.refreshToken = reader.optString(u"refreshToken");
    session.idToken = reader.optString(u"idToken");
    session.userID = reader.optString(u"userID");
    session.email = reader.optString(u"email");
    session.name = reader.optString(u"name");
    session.givenName = reader.optString(u"givenName");
    session.authProvider = reader.optString(u"authProvider");
    for (const QJsonValue &scope : scopes) {
        // One scope that is not a string rejects the whole session.
        if (!scope.isString())
            return std::nullopt;
        session.scopes.append(scope.toString());
    }
    // Rounding undoes binary fractions: 1.005 * 1000 comes out just under 1005 and would lose a
    // millisecond if cut off.
    const std::optional<qint64> expiresMs = numbers::integerFrom<qint64>(std::round(expiresAt * 1000.0));
    // The reads above are judged here, once, so none of their values may be used before this
    // check.
    if (!reader.ok() || !expiresMs)
        return std::nullopt;
    session.expiresAt = referenceDate.addMSecs(*expiresMs);
    return session;
}
