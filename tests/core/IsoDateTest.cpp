#include "core/IsoDate.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(IsoDate, ReadsInternetDateTimesWithAZoneOnly)
{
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
    const QDateTime local(QDate(2026, 3, 1), QTime(10, 30, 15, 999), QTimeZone(3600));
    EXPECT_EQ(isoDateText(local), u"2026-03-01T09:30:15Z"_s);
}
