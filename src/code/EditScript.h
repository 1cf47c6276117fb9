#pragma once

#include "code/LineDiff.h"

#include <vector>

// A shortest edit script between two sequences of interned lines (equal numbers, equal lines),
// found by Myers' algorithm in its linear-space form.
namespace EditScript {

// Lines that occur in only one of the sequences are set aside first (they can never be kept), and
// the rest is split at middle snakes until every part is trivial. Where the two sides share lines
// in a wildly different order, a part whose search grows past a work budget is split at its
// furthest point instead, which keeps the time bounded at the price of a longer script there.
[[nodiscard]] LineChanges compare(const std::vector<int> &before, const std::vector<int> &after);

} // namespace EditScript
