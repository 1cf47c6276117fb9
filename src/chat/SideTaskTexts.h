#pragma once

#include <QString>

// The fixed texts of a side task (/btw) and the header its answer starts with.
namespace sideTask {

// Side tasks running at once.
inline constexpr int limit = 3;
inline constexpr int maxSteps = 10;
// The longest request a header repeats whole, in characters.
inline constexpr int headerLength = 60;

// "↳ _/btw <request>_" and an empty line; a longer request is cut with "…".
[[nodiscard]] QString header(const QString &request);
// What the side run's agent is told beside its system prompt.
[[nodiscard]] QString instructions();

} // namespace sideTask
