#pragma once

#include <QString>

#include <optional>

// The path with every link, "." and ".." resolved, as the system sees it; none when it does not
// exist (or a link on the way leads nowhere).
[[nodiscard]] std::optional<QString> realPathOf(const QString &path);
