#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

// Numbers read from files, tools and the system arrive as doubles; converting one that is NaN,
// infinite or out of range to an integer is undefined. Every such conversion goes through here.
namespace numbers {

// The double as an integer of type T, its fraction dropped (towards zero, as a cast would): none
// when it is not finite or its whole part does not fit in T.
template <std::integral T>
[[nodiscard]] std::optional<T> integerFrom(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    // Powers of two are exact doubles: T holds [lowest, 2^digits).
    const double end = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lowest = double(std::numeric_limits<T>::lowest());
    if (whole < lowest || whole >= end)
        return std::nullopt;
    return static_cast<T>(whole);
}

} // namespace numbers
