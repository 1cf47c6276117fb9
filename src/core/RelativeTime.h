#pragma once

#include <QDateTime>
#include <QString>

// A moment said relative to another in words, the largest whole unit first: "now",
// "12 seconds ago", "3 hours ago", "yesterday", "last week", "5 months ago", "in 2 days".
namespace RelativeTime {

[[nodiscard]] QString named(const QDateTime &moment, const QDateTime &now = QDateTime::currentDateTime());

} // namespace RelativeTime
