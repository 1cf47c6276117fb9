#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// Dates as internet date-time text (ISO 8601 with whole seconds and a time zone), the form our
// JSON documents use: "2026-03-01T09:30:00Z" or "2026-03-01T10:30:00+01:00".

// Both directions keep to the years 0001 to 9999 in UTC, so whatever is read can be written back
// and read again.

// Fractions of a second, a missing zone, any other shape, or a time outside that range give none.
[[nodiscard]] std::optional<QDateTime> parseIsoDate(QStringView text);
// In UTC, ending in "Z"; milliseconds are dropped; a time outside the range is written as its
// nearest end.
[[nodiscard]] QString isoDateText(const QDateTime &date);

// The ends of the range, in UTC.
[[nodiscard]] QDateTime earliestIsoDate();
[[nodiscard]] QDateTime latestIsoDate();
