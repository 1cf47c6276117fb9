/*
 * Compares RelativeTime::named with a table of expected phrases, covering past and future moments
 * around one fixed time.
 */
#include "core/RelativeTime.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(RelativeTime, SaysTheLargestWholeUnitWithNamesForOne)
{
    // A fixed UTC time keeps daylight saving and the real clock out of the results.
    const QDateTime now(QDate(2026, 3, 31), QTime(12, 0), Qt::UTC);
    struct Row {
        const char *name;
        QDateTime moment;
        QString expected;
    };
    // Remainders are dropped: 90 seconds is 1 minute, 29 days is 4 weeks. Going back 11 months
    // from 31 March lands on 30 April, as there is no 31 April, which is still 11 whole months and
    // a day. Three years and 40 days stays 3 years.
    const Row rows[] = {
        {"same moment", now, u"now"_s},
        {"one second", now.addSecs(-1), u"1 second ago"_s},
        {"seconds", now.addSecs(-59), u"59 seconds ago"_s},
        {"a minute and a half", now.addSecs(-90), u"1 minute ago"_s},
        {"hours", now.addSecs(-3 * 3600 - 59), u"3 hours ago"_s},
        // Days are whole spans of 24 hours, not calendar days.
        {"23 hours", now.addSecs(-23 * 3600), u"23 hours ago"_s},
        {"25 hours", now.addSecs(-25 * 3600), u"yesterday"_s},
        {"six days", now.addDays(-6), u"6 days ago"_s},
        {"seven days", now.addDays(-7), u"last week"_s},
        {"four weeks", now.addDays(-29), u"4 weeks ago"_s},
        // 28 February to 31 March is one whole month and three days.
        {"month", QDateTime(QDate(2026, 2, 28), QTime(12, 0), Qt::UTC), u"last month"_s},
        {"months", now.addMonths(-11), u"11 months ago"_s},
        {"a year", now.addMonths(-12), u"last year"_s},
        {"years", now.addYears(-3).addDays(-40), u"3 years ago"_s},
        // A clock that ran ahead elsewhere.
        {"future minutes", now.addSecs(5 * 60), u"in 5 minutes"_s},
        {"future day", now.addDays(1), u"tomorrow"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RelativeTime::named(row.moment, now), row.expected);
    }
}
