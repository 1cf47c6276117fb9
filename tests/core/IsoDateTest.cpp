/*
 * Checks the reading and writing of ISO date-times as a pair: the reader takes only whole seconds
 * with a zone, the writer gives UTC ending in Z, and what one writes the other must read back.
 */
#include "core/IsoDate.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(IsoDate, ReadsInternetDateTimesWithAZoneOnly)
{
    // QDateTime compares instants, so this one value matches each accepted row: 10:30 at +01:00
    // and 04:30 at -0500 are both 09:30 UTC.
    const QDateTime nine(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    struct Row {
        const char *text;
        std::optional<QDateTime> expected;
    };
    const Row rows[] = {
        {"2026-03-01T09:30:00Z", nine},
        {"2026-03-01T10:30:00+01:00", nine},
        {"2026-03-01T04:30:00-0500", nine},
        {"2026-03-01T09:30:00", std::nullopt},
        {"2026-03-01T09:30:00.250Z", std::nullopt},
        {"2026-03-01 09:30:00Z", std::nullopt},
        {"2026-02-30T09:30:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parseIsoDate(QString::fromLatin1(row.text)), row.expected);
    }
}

TEST(IsoDate, WritesUtcWithWholeSeconds)
{
    // The offset is 3600 seconds, so 10:30:15.999 becomes 09:30:15 in UTC; the milliseconds are
    // cut off, since rounding would give 16.
    const QDateTime local(QDate(2026, 3, 1), QTime(10, 30, 15, 999), QTimeZone(3600));
    EXPECT_EQ(isoDateText(local), u"2026-03-01T09:30:15Z"_s);
}

TEST(IsoDate, WhatIsReadIsWrittenBackReadably)
{
    struct Row {
        const char *text;
        bool readable;
    };
    const Row rows[] = {
        {"9999-12-31T23:59:59Z", true},
        {"9999-12-31T23:59:59+01:00", true},
        {"9999-12-31T23:59:59-01:00", false}, // 10000-01-01 in UTC
        {"0001-01-01T00:00:00Z", true},
        {"0001-01-01T00:30:00+01:00", false}, // year 0 in UTC
        {"2026-03-01T09:30:00-0500", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<QDateTime> read = parseIsoDate(QString::fromLatin1(row.text));
        // The range is judged after conversion to UTC, so a text with a four-digit year can still
        // be refused at either end.
        ASSERT_EQ(read.has_value(), row.readable);
        if (read) {
            EXPECT_EQ(parseIsoDate(isoDateText(*read)), read);
        }
    }
    // A time beyond the range is written as the range's end.
    const QDateTime far(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(isoDateText(far), u"9999-12-31T23:59:59Z"_s);
}
