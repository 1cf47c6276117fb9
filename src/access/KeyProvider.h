#pragma once

#include "core/RawEnum.h"

#include <QString>
#include <QStringList>

#include <optional>

// The providers for which a user may enter an API key of their own, in display order.
enum class KeyProvider { Anthropic, OpenAI, Google, DeepSeek, Bedrock, OpenRouter };

template <>
struct RawEnum<KeyProvider> {
    static constexpr std::array rows{
        RawRow<KeyProvider>{KeyProvider::Anthropic, u"anthropic"},
        RawRow<KeyProvider>{KeyProvider::OpenAI, u"openai"},
        RawRow<KeyProvider>{KeyProvider::Google, u"google"},
        RawRow<KeyProvider>{KeyProvider::DeepSeek, u"deepseek"},
        RawRow<KeyProvider>{KeyProvider::Bedrock, u"bedrock"},
        RawRow<KeyProvider>{KeyProvider::OpenRouter, u"openrouter"},
    };
};

// What the settings and status reports show of each provider, and which provider makes a model.
namespace KeyProviders {

// "Anthropic", "OpenAI", "Google AI Studio", ...
[[nodiscard]] QString name(KeyProvider provider);
// The models a key of this provider serves, in words ("Claude models").
[[nodiscard]] QString covers(KeyProvider provider);
// The provider's page where a user creates a key.
[[nodiscard]] QString keyPage(KeyProvider provider);
// The beginnings the provider publishes for its keys.
[[nodiscard]] QStringList keyPrefixes(KeyProvider provider);
// A hint only: true when the pasted text starts with one of the provider's key prefixes.
[[nodiscard]] bool looksRight(KeyProvider provider, const QString &key);
// The provider a free text names ("Google AI Studio", "AWS Bedrock", "Open-Router", "GPT-4").
[[nodiscard]] std::optional<KeyProvider> named(const QString &text);
// The provider that makes the model of a slug, when it is one of ours.
[[nodiscard]] std::optional<KeyProvider> maker(const QString &slug);

} // namespace KeyProviders
