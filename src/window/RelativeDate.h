#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// A date as words relative to now, the way the history column dates its rows: the largest
// calendar unit that differs ("3 hours ago", "in 2 days"), with the named forms for one day, week,
// month or year ("yesterday", "next week", "last year") and "now" when nothing differs.
namespace RelativeDate {

// Units are counted in the local calendar: whole years, then months, then weeks of seven days,
// then days, then hours, minutes and seconds of what is left.
[[nodiscard]] QString text(const QDateTime &date, const QDateTime &now);
// The same in the calendar of `zone`. The system's zone, taken once and given for many dates, saves
// the C library reading the time zone again for every local-time step.
[[nodiscard]] QString text(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);

} // namespace RelativeDate
