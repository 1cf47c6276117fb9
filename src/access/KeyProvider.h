#pragma once

#include "core/RawEnum.h"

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
