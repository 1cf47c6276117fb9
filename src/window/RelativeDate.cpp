/*
 * Puts the two moments in order so that the difference is never negative, splits it into whole
 * months, then days, then seconds, and words the first unit that is not zero. Each step starts
 * where the one before ended, so a smaller unit counts only what is left. Both moments are first
 * taken to one time zone, as calendar steps depend on it.
 */
#include "window/RelativeDate.h"

#include <QLocale>

#include <array>

using namespace Qt::StringLiterals;

namespace RelativeDate {
namespace {
struct Unit {
    QString singular;
    // The named form one unit before and one unit after; empty when the unit has none.
    QString last;
    QString next;
};

// Whole months from `from` to `to` (from <= to), counted as the calendar counts them.
qint64 wholeMonths(const QDateTime &from, const QDateTime &to)
{
    // Month numbers alone can count one too many: 31 January to 1 March gives 2, but two months on
    // is 31 March, past the end, so the loop takes it down to 1.
    qint64 months = (qint64(to.date().year()) - from.date().year()) * 12 + (to.date().month() - from.date().month());
    while (months > 0 && from.addMonths(int(months)) > to)
        --months;
    return months;
}

QString counted(qint64 count, const Unit &unit)
{
    return QLocale().toString(count) + u' ' + unit.singular + (count == 1 ? QString() : u"s"_s);
}
} // namespace

QString text(const QDateTime &date, const QDateTime &now)
{
    return text(date, now, QTimeZone::systemTimeZone());
}

QString text(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    const bool past = date < now;
    const QDateTime from = (past ? date : now).toTimeZone(zone);
    const QDateTime to = (past ? now : date).toTimeZone(zone);

    const qint64 months = wholeMonths(from, to);
    const QDateTime afterMonths = from.addMonths(int(months));
    // daysTo() compares dates and ignores the time of day. From 23:00 to 01:00 the next day it
    // gives 1, which the check below takes back to 0, leaving 7200 seconds, or "2 hours ago".
    qint64 days = afterMonths.daysTo(to);
    if (days > 0 && afterMonths.addDays(days) > to)
        --days;
    const qint64 seconds = afterMonths.addDays(days).secsTo(to);

    static const std::array units{
        Unit{u"year"_s, u"last year"_s, u"next year"_s},
        Unit{u"month"_s, u"last month"_s, u"next month"_s},
        Unit{u"week"_s, u"last week"_s, u"next week"_s},
        Unit{u"day"_s, u"yesterday"_s, u"tomorrow"_s},
        Unit{u"hour"_s, {}, {}},
        Unit{u"minute"_s, {}, {}},
        Unit{u"second"_s, {}, {}},
    };
    // Must keep the order of the units above, as the loop pairs them by index. Fourteen months
    // split into 1 year and 2 months, and a past date then reads "last year".
    const std::array<qint64, 7> counts{months / 12, months % 12, days / 7,          days % 7,
                                       seconds / 3600, seconds % 3600 / 60, seconds % 60};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const qint64 count = counts[i];
        if (count == 0)
            continue;
        const Unit &unit = units[i];
        if (count == 1 && !unit.last.isEmpty())
            return past ? unit.last : unit.next;
        return past ? counted(count, unit) + u" ago"_s : u"in "_s + counted(count, unit);
    }
    // Differences under a second end here too, since secsTo() drops the milliseconds.
    return u"now"_s;
}

} // namespace RelativeDate
