/*
 * Reading passes text through three checks, shape, calendar and range, and writing clamps to the
 * same two bounds.
 */
#include "core/IsoDate.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

std::optional<QDateTime> parseIsoDate(QStringView text)
{
    // Runs first because Qt::ISODate alone accepts looser text, such as a time without a zone,
    // which it takes as local.
    static const QRegularExpression shape(
        u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"_s);
    if (!shape.match(text.toString()).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text.toString(), Qt::ISODate);
    // The shape lets through digits that name no day, such as month 13.
    if (!date.isValid())
        return std::nullopt;
    // Only what the writer can write back: a zone may move a date out of the four-digit years.
    const QDateTime utc = date.toUTC();
    if (utc < earliestIsoDate() || utc > latestIsoDate())
        return std::nullopt;
    return utc;
}

QString isoDateText(const QDateTime &date)
{
    const QDateTime utc = std::clamp(date.toUTC(), earliestIsoDate(), latestIsoDate());
    return utc.toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

QDateTime earliestIsoDate()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QDateTime latestIsoDate()
{
    // The 999 milliseconds keep the whole last second in range.
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
}
