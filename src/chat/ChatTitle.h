#pragma once

#include <QString>

// The title a chat takes from its first prompt: trimmed, line feeds as spaces, at most 44
// characters and then "…"; "New Chat" when nothing is left.
[[nodiscard]] QString chatTitle(const QString &source);
