/*
 * Turns parsed JSON into typed values, giving none or a recorded failure where the type does not
 * fit. The public readers of Reader are thin calls to read(), which looks up the key, runs one
 * converter and decides whether a bad value counts as a failure. Failures do not stop the reading:
 * they go through fail() into one shared error text, which the caller looks at when done.
 */
#include "core/Json.h"

#include "core/Uuid.h"

#include <QJsonDocument>

namespace json {

std::optional<qint64> toInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // The parser keeps an integral number that fits 64 bits exactly, which toDouble() would round
    // above 2^53; toInteger() gives it as it was written, and its default for a fraction or a
    // number out of range, so two defaults tell those apart.
    const qint64 number = value.toInteger(0);
    // For 2.5 the two calls give 0 and 1, which differ, so there is none; for 7 both give 7, and a
    // real 0 gives 0 twice.
    if (number != value.toInteger(1))
        return std::nullopt;
    return number;
}

std::optional<QJsonArray> objectArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QJsonArray array = value.toArray();
    // std::as_const keeps the loop from detaching the shared array, which would copy it.
    for (const QJsonValue &element : std::as_const(array)) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

std::optional<QJsonObject> parseObject(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Valid JSON may also be an array at the top, so parsing without an error is not enough.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

Reader::Reader(QJsonObject object, Mode mode)
    : m_object(std::move(object))
    , m_mode(mode)
{
}

// The reason must not be empty, since ok() takes an empty error text to mean that nothing failed.
void Reader::fail(const QString &reason)
{
    if (m_error.isEmpty())
        m_error = reason;
}

bool Reader::has(QStringView key) const
{
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

// Null counts as missing here, as in has(). A converter signals a wrong type by giving none, so
// one that fits is returned whatever the mode.
template <typename T, typename Convert>
std::optional<T> Reader::read(QStringView key, bool required, const char *expected, Convert convert)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (required)
            fail(key.toString() + QLatin1String(": missing"));
        return std::nullopt;
    }
    std::optional<T> result = convert(value);
    // With "5" as text under "count", optInteger() gives none either way, but Strict also records
    // "count: expected integer". A required reader records it in both modes.
    if (!result && (required || m_mode == Mode::Strict))
        fail(key.toString() + QLatin1String(": expected ") + QLatin1String(expected));
    return result;
}

namespace {
std::optional<QString> asString(const QJsonValue &v)
{
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}
std::optional<double> asNumber(const QJsonValue &v)
{
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}
std::optional<bool> asBool(const QJsonValue &v)
{
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}
std::optional<QJsonArray> asArray(const QJsonValue &v)
{
    return v.isArray() ? std::optional(v.toArray()) : std::nullopt;
}
std::optional<QJsonObject> asObject(const QJsonValue &v)
{
    return v.isObject() ? std::optional(v.toObject()) : std::nullopt;
}
// Text that parseUuid() turns down is treated like a value of another type.
std::optional<QUuid> asUuid(const QJsonValue &v)
{
    return v.isString() ? parseUuid(v.toString()) : std::nullopt;
}
} // namespace

QString Reader::string(QStringView key)
{
    // After a failure the caller gets an empty string, which a valid member may hold too, so only
    // ok() tells them apart. The other required readers fall back in the same way.
    return read<QString>(key, true, "string", asString).value_or(QString());
}
qint64 Reader::integer(QStringView key)
{
    return read<qint64>(key, true, "integer", toInteger).value_or(0);
}
double Reader::number(QStringView key)
{
    // Integral numbers pass too, but above 2^53 they may be rounded; integer() keeps them exact.
    return read<double>(key, true, "number", asNumber).value_or(0.0);
}
bool Reader::boolean(QStringView key)
{
    return read<bool>(key, true, "bool", asBool).value_or(false);
}
QJsonArray Reader::array(QStringView key)
{
    return read<QJsonArray>(key, true, "array", asArray).value_or(QJsonArray());
}
QJsonObject Reader::object(QStringView key)
{
    return read<QJsonObject>(key, true, "object", asObject).value_or(QJsonObject());
}
QUuid Reader::uuid(QStringView key)
{
    return read<QUuid>(key, true, "UUID", asUuid).value_or(QUuid());
}

std::optional<QString> Reader::optString(QStringView key)
{
    return read<QString>(key, false, "string", asString);
}
std::optional<qint64> Reader::optInteger(QStringView key)
{
    return read<qint64>(key, false, "integer", toInteger);
}
std::optional<double> Reader::optNumber(QStringView key)
{
    return read<double>(key, false, "number", asNumber);
}
std::optional<bool> Reader::optBoolean(QStringView key)
{
    return read<bool>(key, false, "bool", asBool);
}
std::optional<QJsonArray> Reader::optArray(QStringView key)
{
    return read<QJsonArray>(key, false, "array", asArray);
}
std::optional<QJsonObject> Reader::optObject(QStringView key)
{
    return read<QJsonObject>(key, false, "object", asObject);
}
std::optional<QUuid> Reader::optUuid(QStringView key)
{
    return read<QUuid>(key, false, "UUID", asUuid);
}

} // namespace json
