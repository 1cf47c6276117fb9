/*
 * Looks up the reasoning effort for a model, checking on both read and write that the model
 * supports it.
 */
#include "store/EffortPreferences.h"

using namespace Qt::StringLiterals;

namespace EffortPreferences {

QString key(AIModel model)
{
    return u"effort."_s + rawValue(model);
}

std::optional<ReasoningEffort> effort(AIModel model, const UserDefaults &defaults)
{
    if (model.supportedEfforts().isEmpty())
        return std::nullopt;
    if (const auto stored = defaults.string(key(model))) {
        const auto chosen = fromRaw<ReasoningEffort>(*stored);
        // Stored text that names no effort also falls through to the default; the entry itself is
        // left in place.
        if (chosen && model.supports(*chosen))
            return chosen;
    }
    return model.defaultEffort();
}

void set(ReasoningEffort effort, AIModel model, UserDefaults &defaults)
{
    if (model.supports(effort))
        defaults.set(key(model), rawValue(effort));
}

} // namespace EffortPreferences
