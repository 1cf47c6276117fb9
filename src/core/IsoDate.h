#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// Dates as internet date-time text (ISO 8601 with whole seconds and a time zone), the form our
// JSON documents use: "2026-03-01T09:30:00Z" or "2026-03-01T10:30:00+01:00".

// Fractions of a second, a missing zone or any other shape give none.
[[nodiscard]] std::optional<QDateTime> parseIsoDate(QStringView text);
// In UTC, ending in "Z"; milliseconds are dropped.
[[nodiscard]] QString isoDateText(const QDateTime &date);
