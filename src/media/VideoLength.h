#pragma once

#include "media/VideoModel.h"

#include <QList>
#include <QString>

#include <optional>

// Turns a requested length into the clips a video model can make.
namespace VideoLength {

struct Plan {
    // Each part's length in seconds, in the order they are made and joined; largest first, so a
    // cut falls on the last part.
    QList<int> parts;
    // The requested length (at least 1); the joined video is cut to it.
    int seconds = 1;

    // One line for the length sheet.
    [[nodiscard]] QString summary() const;
    bool operator==(const Plan &) const = default;
};

// The answer of a length check: the plan to make, or the text that refuses the length.
struct Verdict {
    std::optional<Plan> plan;
    QString refusal;

    [[nodiscard]] bool allowed() const { return plan.has_value(); }
    bool operator==(const Verdict &) const = default;
};

// The longest request planned as asked: the work grows with the square of the length, so a longer
// one (the window offers at most 30 seconds) is planned as this many seconds.
inline constexpr int longestPlan = 600;

// The smallest total not below the request, then the fewest parts, then the most even split;
// no part above 10 seconds (20 for Sora 2 Pro). A request below 1 second is planned as 1, one
// above `longestPlan` as `longestPlan`. Never fails.
[[nodiscard]] Plan plan(int seconds, VideoModel model);

} // namespace VideoLength
