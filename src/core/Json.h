#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace json {

// A JSON number as an integer, only when it is integral and fits; bools and text are never numbers.
[[nodiscard]] std::optional<qint64> toInteger(const QJsonValue &value);

// An array whose every element is an object; anything else (a mixed array included) gives none.
[[nodiscard]] std::optional<QJsonArray> objectArray(const QJsonValue &value);

// Parses text that must hold one JSON object; anything else gives none.
[[nodiscard]] std::optional<QJsonObject> parseObject(const QByteArray &data);

// How an optional value of the wrong type is treated: as absent, or as a failure of the record.
enum class Mode { Lenient, Strict };

// Reads the members of one object into a record. Required readers fail the read on a missing key
// or a value of another type; optional readers give none for a missing key or null, and for a value
// of another type either none (Lenient) or a failure (Strict). Unknown keys are ignored. The first
// failure is kept; check ok() once after reading every member.
class Reader final
{
public:
    Reader(QJsonObject object, Mode mode);

    QString string(QStringView key);
    qint64 integer(QStringView key);
    double number(QStringView key);
    bool boolean(QStringView key);
    QJsonArray array(QStringView key);
    QJsonObject object(QStringView key);
    QUuid uuid(QStringView key);

    std::optional<QString> optString(QStringView key);
    std::optional<qint64> optInteger(QStringView key);
    std::optional<double> optNumber(QStringView key);
    std::optional<bool> optBoolean(QStringView key);
    std::optional<QJsonArray> optArray(QStringView key);
    std::optional<QJsonObject> optObject(QStringView key);
    std::optional<QUuid> optUuid(QStringView key);

    // True when the key is present and not null.
    [[nodiscard]] bool has(QStringView key) const;
    [[nodiscard]] const QJsonObject &source() const { return m_object; }

    [[nodiscard]] bool ok() const { return m_error.isEmpty(); }
    // The first failure, as "key: what was wrong".
    [[nodiscard]] const QString &error() const { return m_error; }
    // Records a failure found by the caller's own checks (the first one wins).
    void fail(const QString &reason);

private:
    template <typename T, typename Convert>
    std::optional<T> read(QStringView key, bool required, const char *expected, Convert convert);

    QJsonObject m_object;
    Mode m_mode;
    QString m_error;
};

} // namespace json
