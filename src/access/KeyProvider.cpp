#include "access/KeyProvider.h"

#include "access/OwnKeys.h"

using namespace Qt::StringLiterals;

namespace KeyProviders {

QString name(KeyProvider provider)
{
    switch (provider) {
    case KeyProvider::Anthropic:
        return u"Anthropic"_s;
    case KeyProvider::OpenAI:
        return u"OpenAI"_s;
    case KeyProvider::Google:
        return u"Google AI Studio"_s;
    case KeyProvider::DeepSeek:
        return u"DeepSeek"_s;
    case KeyProvider::Bedrock:
        return u"Amazon Bedrock"_s;
    case KeyProvider::OpenRouter:
        return u"OpenRouter"_s;
    }
    return {};
}

QString covers(KeyProvider provider)
{
    switch (provider) {
    case KeyProvider::Anthropic:
        return u"Claude models"_s;
    case KeyProvider::OpenAI:
        return u"ChatGPT models"_s;
    case KeyProvider::Google:
        return u"Gemini and Gemma models"_s;
    case KeyProvider::DeepSeek:
        return u"DeepSeek V4 models"_s;
    case KeyProvider::Bedrock:
        return u"Claude and ChatGPT oss models on AWS"_s;
    case KeyProvider::OpenRouter:
        return u"every model"_s;
    }
    return {};
}

QString keyPage(KeyProvider provider)
{
    switch (provider) {
    case KeyProvider::Anthropic:
        return u"https://console.anthropic.com/settings/keys"_s;
    case KeyProvider::OpenAI:
        return u"https://platform.openai.com/api-keys"_s;
    case KeyProvider::Google:
        return u"https://aistudio.google.com/apikey"_s;
    case KeyProvider::DeepSeek:
        return u"https://platform.deepseek.com/api_keys"_s;
    case KeyProvider::Bedrock:
        return u"https://console.aws.amazon.com/bedrock/home#/api-keys"_s;
    case KeyProvider::OpenRouter:
        return u"https://openrouter.ai/keys"_s;
    }
    return {};
}

QStringList keyPrefixes(KeyProvider provider)
{
    switch (provider) {
    case KeyProvider::Anthropic:
        return {u"sk-ant-"_s};
    case KeyProvider::OpenAI:
    case KeyProvider::DeepSeek:
        return {u"sk-"_s};
    case KeyProvider::Google:
        return {u"AIza"_s};
    case KeyProvider::Bedrock:
        // Long-term keys, then short-term ones.
        return {u"ABSK"_s, u"bedrock-api-key-"_s};
    case KeyProvider::OpenRouter:
        return {u"sk-or-"_s};
    }
    return {};
}

bool looksRight(KeyProvider provider, const QString &key)
{
    const QStringList prefixes = keyPrefixes(provider);
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&key](const QString &prefix) { return key.startsWith(prefix); });
}

std::optional<KeyProvider> named(const QString &text)
{
    QString letters;
    for (const QChar c : text.toLower()) {
        if (c.isLetter())
            letters += c;
    }
    struct Words {
        KeyProvider provider;
        std::initializer_list<QLatin1StringView> words;
    };
    static const Words table[] = {
        {KeyProvider::Anthropic, {"anthropic"_L1, "claude"_L1}},
        {KeyProvider::OpenAI, {"openai"_L1, "chatgpt"_L1, "gpt"_L1}},
        {KeyProvider::Google,
         {"google"_L1, "gemini"_L1, "aistudio"_L1, "googleaistudio"_L1, "googleai"_L1}},
        {KeyProvider::DeepSeek, {"deepseek"_L1}},
        {KeyProvider::Bedrock,
         {"bedrock"_L1, "amazonbedrock"_L1, "aws"_L1, "amazon"_L1, "awsbedrock"_L1}},
        {KeyProvider::OpenRouter, {"openrouter"_L1}},
    };
    for (const Words &row : table) {
        for (const QLatin1StringView word : row.words) {
            if (letters == word)
                return row.provider;
        }
    }
    return std::nullopt;
}

std::optional<KeyProvider> maker(const QString &slug)
{
    const OwnKeys::Slug parts = OwnKeys::split(slug);
    if (parts.vendor == u"anthropic")
        return KeyProvider::Anthropic;
    if (parts.vendor == u"openai")
        return parts.name.startsWith(u"gpt-oss") ? std::nullopt : std::optional(KeyProvider::OpenAI);
    if (parts.vendor == u"google")
        return KeyProvider::Google;
    if (parts.vendor == u"deepseek")
        return parts.name.startsWith(u"deepseek-v") ? std::optional(KeyProvider::DeepSeek) : std::nullopt;
    return std::nullopt;
}

} // namespace KeyProviders
