#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// UUIDs are written as 36 upper-case characters with hyphens ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
[[nodiscard]] QString uuidText(const QUuid &uuid);
// Accepts exactly the 36-character hyphenated form, in either case; braces, missing hyphens or
// surrounding space give none.
[[nodiscard]] std::optional<QUuid> parseUuid(QStringView text);
