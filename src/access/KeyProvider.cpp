#include "access/KeyProvider.h"

#include "access/OwnKeys.h"

using namespace Qt::StringLiterals;

namespace KeyProviders {
namespace {
// One row per provider, in KeyProvider order.
struct Facts {
    KeyProvider provider;
    QLatin1StringView name;
    QLatin1StringView covers;
    QLatin1StringView keyPage;
    std::initializer_list<QLatin1StringView> keyPrefixes;
};

// Bedrock's prefixes: long-term keys, then short-term ones.
constexpr Facts facts[] = {
    {KeyProvider::Anthropic, "Anthropic"_L1, "Claude models"_L1,
     "https://console.anthropic.com/settings/keys"_L1, {"sk-ant-"_L1}},
    {KeyProvider::OpenAI, "OpenAI"_L1, "ChatGPT models"_L1, "https://platform.openai.com/api-keys"_L1,
     {"sk-"_L1}},
    {KeyProvider::Google, "Google AI Studio"_L1, "Gemini and Gemma models"_L1,
     "https://aistudio.google.com/apikey"_L1, {"AIza"_L1}},
    {KeyProvider::DeepSeek, "DeepSeek"_L1, "DeepSeek V4 models"_L1,
     "https://platform.deepseek.com/api_keys"_L1, {"sk-"_L1}},
    {KeyProvider::Bedrock, "Amazon Bedrock"_L1, "Claude and ChatGPT oss models on AWS"_L1,
     "https://console.aws.amazon.com/bedrock/home#/api-keys"_L1, {"ABSK"_L1, "bedrock-api-key-"_L1}},
    {KeyProvider::OpenRouter, "OpenRouter"_L1, "every model"_L1, "https://openrouter.ai/keys"_L1,
     {"sk-or-"_L1}},
};

const Facts &factsOf(KeyProvider provider)
{
    for (const Facts &row : facts) {
        if (row.provider == provider)
            return row;
    }
    Q_UNREACHABLE();
}
} // namespace

QString name(KeyProvider provider)
{
    return factsOf(provider).name;
}

QString covers(KeyProvider provider)
{
    return factsOf(provider).covers;
}

QString keyPage(KeyProvider provider)
{
    return factsOf(provider).keyPage;
}

QStringList keyPrefixes(KeyProvider provider)
{
    QStringList prefixes;
    for (const QLatin1StringView prefix : factsOf(provider).keyPrefixes)
        prefixes.append(prefix);
    return prefixes;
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
