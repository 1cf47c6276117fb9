#pragma once

#include <utility>

namespace team {

// Stores `value` when it differs from `member`; true when it did, so that the caller notifies.
template <typename T>
bool assignChanged(T &member, T value)
{
    if (member == value)
        return false;
    member = std::move(value);
    return true;
}

} // namespace team
