#pragma once

#include <QDateTime>
#include <QString>

// A date as words relative to now, the way the history column dates its rows: the largest
// calendar unit that differs ("3 hours ago", "in 2 days"), with the named forms for one day, week,
// month or year ("yesterday", "next week", "last year") and "now" when nothing differs.
namespace RelativeDate {

// Units are counted in the local calendar: whole years, then months, then weeks of seven days,
// then days, then hours, minutes and seconds of what is left.
[[nodiscard]] QString text(const QDateTime &date, const QDateTime &now);

} // namespace RelativeDate
