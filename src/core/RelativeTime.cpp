#include "core/RelativeTime.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// How many whole months (or years, with `step` 12) lie between the two, earlier first.
int wholeMonths(const QDateTime &earlier, const QDateTime &later, int step)
{
    int count = 0;
    while (earlier.addMonths((count + 1) * step) <= later)
        ++count;
    return count;
}

struct Unit {
    QString name;
    // The words for a count of one, in the past and in the future.
    QString last;
    QString next;
};

} // namespace

QString RelativeTime::named(const QDateTime &moment, const QDateTime &now)
{
    const bool past = moment <= now;
    const QDateTime earlier = past ? moment : now;
    const QDateTime later = past ? now : moment;
    const qint64 seconds = earlier.secsTo(later);
    if (seconds == 0)
        return u"now"_s;

    static const std::array units{
        Unit{u"year"_s, u"last year"_s, u"next year"_s},    Unit{u"month"_s, u"last month"_s, u"next month"_s},
        Unit{u"week"_s, u"last week"_s, u"next week"_s},    Unit{u"day"_s, u"yesterday"_s, u"tomorrow"_s},
        Unit{u"hour"_s, u"1 hour ago"_s, u"in 1 hour"_s},   Unit{u"minute"_s, u"1 minute ago"_s, u"in 1 minute"_s},
        Unit{u"second"_s, u"1 second ago"_s, u"in 1 second"_s},
    };
    // Each unit counts the whole span; the largest that is not zero is said.
    const std::array<qint64, 7> counts{
        wholeMonths(earlier, later, 12), wholeMonths(earlier, later, 1), seconds / (7 * 86400), seconds / 86400,
        seconds / 3600, seconds / 60, seconds,
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const qint64 count = counts.at(i);
        if (count == 0)
            continue;
        const Unit &unit = units.at(i);
        if (count == 1)
            return past ? unit.last : unit.next;
        const QString amount = QString::number(count) + u' ' + unit.name + u's';
        return past ? amount + u" ago"_s : u"in "_s + amount;
    }
    return u"now"_s;
}
