#pragma once

#include <QString>

#include <optional>

// The line an empty chat shows: one of seven greetings, addressing the user by name when one is
// known.
namespace Greeting {

inline constexpr int count = 7;

// The greeting at |index| mod 7. A name counts when it holds more than spaces and tabs; it is
// then inserted exactly as given.
[[nodiscard]] QString text(int index, const std::optional<QString> &name);

} // namespace Greeting
