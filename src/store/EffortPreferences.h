#pragma once

#include "platform/UserDefaults.h"
#include "store/AIModel.h"

#include <optional>

// The effort chosen per model, kept in the user defaults under "effort." + the model's slug.
namespace EffortPreferences {

[[nodiscard]] QString key(AIModel model);

// The stored choice when the model still supports it, else the model's default; none for models
// that take no effort (the defaults are not read then).
[[nodiscard]] std::optional<ReasoningEffort> effort(AIModel model,
                                                    const UserDefaults &defaults = UserDefaults::shared());

// Remembers the choice when the model supports it; otherwise the earlier choice stays.
void set(ReasoningEffort effort, AIModel model, UserDefaults &defaults = UserDefaults::shared());

} // namespace EffortPreferences
