/*
 * Checks the JSON helpers: the strict conversion to integers, the Reader that takes typed fields
 * from an object, and the parsers that accept only objects or arrays of them. A Reader does not
 * stop at a bad field but keeps the error, so callers read all their fields and then ask ok()
 * once. The mode decides only whether an optional field of the wrong type counts as absent or as a
 * failure.
 */
#include "core/Json.h"
#include "core/Uuid.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
// Text that does not parse gives an empty object, so a typing error in a row shows up as an
// undefined value and not as a parse error.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
} // namespace

TEST(Json, IntegersOnlyFromIntegralNumbers)
{
    struct Row {
        QJsonValue value;
        std::optional<qint64> expected;
    };
    // The test is the value and not its spelling: -7.0 and 1e3 are integers, while 2.5, true and
    // the string "3" are not. The row ending in 5808 without a sign is one more than the largest
    // qint64.
    const Row rows[] = {
        {QJsonValue(3), 3},
        {QJsonValue(-7.0), -7},
        {QJsonValue(2.5), std::nullopt},
        {QJsonValue(true), std::nullopt},
        {QJsonValue(QStringLiteral("3")), std::nullopt},
        {QJsonValue(1e300), std::nullopt},
        {QJsonValue(9007199254740992.0), 9007199254740992},
        {QJsonValue(), std::nullopt},
        // As parsed: integers past 2^53 stay exact, past 64 bits they are none.
        {object(R"({"n":9007199254740993})").value(u"n"), 9007199254740993},
        {object(R"({"n":-9223372036854775808})").value(u"n"), std::numeric_limits<qint64>::min()},
        {object(R"({"n":9223372036854775807})").value(u"n"), std::numeric_limits<qint64>::max()},
        {object(R"({"n":9223372036854775808})").value(u"n"), std::nullopt},
        {object(R"({"n":1e3})").value(u"n"), 1000},
        {object(R"({"n":0.5})").value(u"n"), std::nullopt},
    };
    for (const Row &row : rows) {
        // A QJsonDocument holds only an object or an array at its top, so the value is wrapped in
        // an array to be printed.
        SCOPED_TRACE(QJsonDocument(QJsonArray{row.value}).toJson().toStdString());
        EXPECT_EQ(json::toInteger(row.value), row.expected);
    }
}

TEST(Json, LenientReaderTreatsWrongTypedOptionalAsAbsent)
{
    // Each field but "id" and "whole" has a type other than the one asked for below, or is null;
    // 4.0 still reads as the integer 4.
    json::Reader r(object(R"({"id":"x","n":"5","flag":1,"list":{},"nothing":null,"whole":4.0})"),
                   json::Mode::Lenient);
    EXPECT_EQ(r.string(u"id"), QStringLiteral("x"));
    EXPECT_EQ(r.optInteger(u"n"), std::nullopt);
    EXPECT_EQ(r.optBoolean(u"flag"), std::nullopt);
    EXPECT_EQ(r.optArray(u"list"), std::nullopt);
    EXPECT_EQ(r.optString(u"nothing"), std::nullopt);
    EXPECT_EQ(r.optString(u"missing"), std::nullopt);
    EXPECT_EQ(r.optInteger(u"whole"), 4);
    EXPECT_TRUE(r.ok()) << r.error().toStdString();
}

TEST(Json, StrictReaderFailsOnWrongTypedOptionalButNotOnAbsentOrNull)
{
    json::Reader fine(object(R"({"a":null})"), json::Mode::Strict);
    EXPECT_EQ(fine.optString(u"a"), std::nullopt);
    EXPECT_EQ(fine.optString(u"b"), std::nullopt);
    EXPECT_TRUE(fine.ok());

    json::Reader wrong(object(R"({"a":1,"b":true})"), json::Mode::Strict);
    // The returned value is of no interest here: the failure is recorded in the reader itself.
    wrong.optString(u"a");
    wrong.optInteger(u"b");
    EXPECT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), QStringLiteral("a: expected string")); // the first failure is kept
}

TEST(Json, RequiredValuesFailWhenMissingOrWrong)
{
    const QString id = uuidText(QUuid::createUuid());
    json::Reader r(QJsonObject{{QStringLiteral("id"), id.toLower()}, {QStringLiteral("n"), 1.5}},
                   json::Mode::Lenient);
    // The id was put in as lower case, so this shows that reading ignores letter case and that
    // writing restores the usual form.
    EXPECT_EQ(uuidText(r.uuid(u"id")), id);
    EXPECT_TRUE(r.ok());
    // A required field fails on a wrong type even in lenient mode, which only excuses optional
    // ones.
    r.integer(u"n");
    EXPECT_EQ(r.error(), QStringLiteral("n: expected integer"));

    json::Reader missing(QJsonObject{}, json::Mode::Lenient);
    missing.boolean(u"on");
    EXPECT_EQ(missing.error(), QStringLiteral("on: missing"));
}

TEST(Json, ParseObjectAcceptsOnlyAnObject)
{
    EXPECT_TRUE(json::parseObject("{\"a\":1}").has_value());
    EXPECT_FALSE(json::parseObject("[1]").has_value());
    EXPECT_FALSE(json::parseObject("{\"a\":").has_value());
    EXPECT_FALSE(json::parseObject("").has_value());
}

TEST(Json, ObjectArrayOnlyWhenEveryElementIsAnObject)
{
    const QJsonArray objects{QJsonObject{{QStringLiteral("a"), 1}}, QJsonObject()};
    EXPECT_EQ(json::objectArray(objects), objects);
    // An empty array is a valid result and must stay distinct from nullopt, which means that the
    // value was not an array of objects.
    EXPECT_EQ(json::objectArray(QJsonArray()), QJsonArray());
    EXPECT_EQ(json::objectArray(QJsonArray{QJsonObject(), QStringLiteral("x")}), std::nullopt);
    EXPECT_EQ(json::objectArray(QJsonObject()), std::nullopt);
    EXPECT_EQ(json::objectArray(QJsonValue()), std::nullopt);
}
