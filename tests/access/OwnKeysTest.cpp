#include "access/OwnKeys.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
OwnKeys keysFor(std::initializer_list<KeyProvider> providers)
{
    OwnKeys keys;
    for (const KeyProvider provider : providers)
        keys.setKey(provider, u"k-"_s + rawValue(provider));
    return keys;
}

std::string text(const std::optional<KeyProvider> &provider)
{
    return provider ? rawValue(*provider).toStdString() : "none";
}
} // namespace

TEST(OwnKeys, RoutesEachSlugToTheKeyThatServesIt)
{
    using P = KeyProvider;
    struct Row {
        std::initializer_list<KeyProvider> saved;
        QString slug;
        std::optional<KeyProvider> expected;
    };
    const Row rows[] = {
        {{P::Anthropic, P::OpenAI, P::Google, P::DeepSeek, P::Bedrock, P::OpenRouter}, u""_s, {}},
        {{P::Anthropic, P::OpenAI, P::Google, P::DeepSeek, P::Bedrock, P::OpenRouter}, u"vantry/mix"_s, {}},
        {{P::Anthropic}, u"anthropic/claude-opus-5"_s, P::Anthropic},
        {{P::Anthropic}, u"openai/gpt-oss-120b"_s, {}},
        {{P::Anthropic}, u"x-ai/grok-4.7"_s, {}},
        {{P::Anthropic}, u"openrouter/free"_s, {}},
        {{P::OpenAI}, u"openai/gpt-oss-20b"_s, {}},
        {{P::OpenAI}, u"openai/gpt-6.1-sol"_s, P::OpenAI},
        {{P::OpenAI, P::Bedrock}, u"openai/gpt-oss-20b"_s, P::Bedrock},
        {{P::DeepSeek}, u"deepseek/deepseek-v4-pro"_s, P::DeepSeek},
        {{P::DeepSeek}, u"deepseek/deepseek-r1-0528"_s, {}},
        {{P::DeepSeek}, u"deepseek/deepseek-v4.1-flash-1017"_s, {}},
        {{P::DeepSeek, P::OpenRouter}, u"deepseek/deepseek-r1-0528"_s, P::OpenRouter},
        {{P::DeepSeek, P::OpenRouter}, u"deepseek/deepseek-v4.1-flash-1017"_s, P::OpenRouter},
        {{P::DeepSeek, P::OpenRouter}, u"deepseek/deepseek-v4-flash"_s, P::DeepSeek},
        {{P::Bedrock}, u"anthropic/claude-sonnet-5.5"_s, P::Bedrock},
        {{P::Bedrock}, u"anthropic/claude-opus-5:extended"_s, P::Bedrock},
        {{P::Bedrock}, u"openai/gpt-oss-120b"_s, P::Bedrock},
        {{P::Bedrock}, u"openai/gpt-6.1-sol"_s, {}},
        {{P::Bedrock}, u"google/gemini-3.8-flash"_s, {}},
        {{P::Google, P::OpenRouter}, u"google/gemini-3.8-flash"_s, P::Google},
        {{P::OpenRouter}, u"x-ai/grok-4.7"_s, P::OpenRouter},
        {{P::OpenRouter, P::Bedrock}, u"anthropic/claude-opus-5"_s, P::OpenRouter},
        {{}, u"anthropic/claude-opus-5"_s, {}},
    };
    for (const Row &row : rows) {
        const OwnKeys keys = keysFor(row.saved);
        SCOPED_TRACE(row.slug.toStdString() + " with " + keys.toJson().toStdString());
        EXPECT_EQ(text(keys.provider(row.slug)), text(row.expected));
    }
}

TEST(OwnKeys, BlankKeysCountAsNoKey)
{
    OwnKeys keys;
    keys.keys.insert(u"anthropic"_s, u"   \n"_s);
    keys.keys.insert(u"openrouter"_s, u"  sk-or-abc \t"_s);
    EXPECT_EQ(keys.key(KeyProvider::Anthropic), std::nullopt);
    EXPECT_EQ(keys.key(KeyProvider::OpenRouter), u"sk-or-abc"_s);
    EXPECT_EQ(keys.providers(), QList<KeyProvider>{KeyProvider::OpenRouter});

    keys.setKey(KeyProvider::OpenRouter, u"   "_s);
    EXPECT_FALSE(keys.keys.contains(u"openrouter"_s));
    EXPECT_TRUE(keys.isEmpty());
    EXPECT_EQ(keys.provider(u"anthropic/claude-opus-5"_s), std::nullopt);

    keys.setKey(KeyProvider::Google, u"\n AIza123 \n"_s);
    EXPECT_EQ(keys.keys.value(u"google"_s), u"AIza123"_s);
    keys.setKey(KeyProvider::Google, std::nullopt);
    EXPECT_FALSE(keys.keys.contains(u"google"_s));
}

TEST(OwnKeys, ProvidersFollowProviderOrder)
{
    const OwnKeys keys = keysFor({KeyProvider::OpenRouter, KeyProvider::Anthropic, KeyProvider::Bedrock});
    EXPECT_EQ(keys.providers(),
              (QList<KeyProvider>{KeyProvider::Anthropic, KeyProvider::Bedrock, KeyProvider::OpenRouter}));
}

TEST(OwnKeys, SplitsSlugsIntoVendorAndName)
{
    struct Row {
        QString slug, vendor, name;
    };
    const Row rows[] = {
        {u"anthropic/claude-opus-5"_s, u"anthropic"_s, u"claude-opus-5"_s},
        {u"openrouter/free"_s, u"openrouter"_s, u"free"_s},
        {u"claude-opus-5:extended"_s, u""_s, u"claude-opus-5"_s},
        {u"a/b/c:tag"_s, u"a"_s, u"b/c"_s},
        {u"/leading"_s, u""_s, u"leading"_s},
        {u"trailing/"_s, u""_s, u"trailing"_s},
        {u"vendor/:tag"_s, u"vendor"_s, u"tag"_s},
        {u""_s, u""_s, u""_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.slug.toStdString());
        const OwnKeys::Slug parts = OwnKeys::split(row.slug);
        EXPECT_EQ(parts.vendor, row.vendor);
        EXPECT_EQ(parts.name, row.name);
    }
}

TEST(OwnKeys, NamesTheModelForEachProvider)
{
    struct Row {
        QString slug;
        KeyProvider provider;
        QString expected;
    };
    const Row rows[] = {
        {u"anthropic/claude-sonnet-5.5"_s, KeyProvider::Anthropic, u"claude-sonnet-5-5"_s},
        {u"anthropic/claude-sonnet-5.5"_s, KeyProvider::Bedrock, u"claude-sonnet-5-5"_s},
        {u"anthropic/claude-sonnet-5.5"_s, KeyProvider::OpenRouter, u"anthropic/claude-sonnet-5.5"_s},
        {u"anthropic/claude-opus-5:extended"_s, KeyProvider::Anthropic, u"claude-opus-5"_s},
        {u"deepseek/deepseek-v4.1-flash"_s, KeyProvider::DeepSeek, u"deepseek-flash"_s},
        {u"deepseek/deepseek-v4.1-flash-1017"_s, KeyProvider::DeepSeek, u"deepseek-v4.1-flash-1017"_s},
        {u"openai/gpt-6.1-sol"_s, KeyProvider::OpenAI, u"gpt-6.1-sol"_s},
        {u"google/gemini-3.8-flash"_s, KeyProvider::Google, u"gemini-3.8-flash"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.slug.toStdString());
        EXPECT_EQ(OwnKeys::nativeModel(row.slug, row.provider), row.expected);
    }
}

TEST(OwnKeys, AcceptsOnlyWholeRegionNames)
{
    struct Row {
        QString text;
        bool region;
    };
    const Row rows[] = {
        {u"us-east-1"_s, true},          {u"eu-central-2"_s, true},   {u"us-gov-west-1"_s, true},
        {u"ap-southeast-10"_s, true},    {u"us-east-1\n"_s, false},   {u"x.evil/"_s, false},
        {u"us-east-1.evil.com/"_s, false}, {u"US-EAST-1"_s, false},   {u"useast1"_s, false},
        {u" us-east-1"_s, false},        {u"us-east-"_s, false},      {u"u-east-1"_s, false},
        {u"evil.com#us-east-1"_s, false}, {u""_s, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(OwnKeys::isRegion(row.text), row.region);
    }
}

TEST(OwnKeys, MasksAllButTheLastFourCharacters)
{
    const QString ellipsis(QChar(0x2026));
    EXPECT_EQ(OwnKeys::masked(u""_s), ellipsis);
    EXPECT_EQ(OwnKeys::masked(u"12345678"_s), ellipsis);
    EXPECT_EQ(OwnKeys::masked(u"123456789"_s), ellipsis + u"6789"_s);
    EXPECT_EQ(OwnKeys::masked(u"sk-ant-api03-abcdefWXYZ"_s), ellipsis + u"WXYZ"_s);
    // Characters, not code units: an emoji with a skin tone is one character.
    const QString thumbs = u"\U0001F44D\U0001F3FD"_s;
    EXPECT_EQ(OwnKeys::masked(u"1234567"_s + thumbs), ellipsis);
    EXPECT_EQ(OwnKeys::masked(u"12345678"_s + thumbs), ellipsis + u"678"_s + thumbs);
}

TEST(OwnKeys, DecodesTheStoredFormLeniently)
{
    struct Row {
        const char *name;
        QByteArray json;
        std::optional<QMap<QString, QString>> keys; // none: the bytes do not decode
        QString region;
    };
    const QMap<QString, QString> one{{u"anthropic"_s, u"sk-ant-1"_s}};
    const Row rows[] = {
        {"whole", R"({"keys":{"anthropic":"sk-ant-1"},"bedrockRegion":"eu-west-3"})", one, u"eu-west-3"_s},
        {"upper-case region", R"({"keys":{"anthropic":"sk-ant-1"},"bedrockRegion":"EU-WEST-3"})", one,
         u"us-east-1"_s},
        {"region without hyphens", R"({"keys":{},"bedrockRegion":"euwest3"})", QMap<QString, QString>{},
         u"us-east-1"_s},
        {"region with a line break", "{\"keys\":{},\"bedrockRegion\":\"eu-west-3\\n\"}",
         QMap<QString, QString>{}, u"us-east-1"_s},
        {"region not text", R"({"keys":{"anthropic":"sk-ant-1"},"bedrockRegion":7})", one, u"us-east-1"_s},
        {"no members", "{}", QMap<QString, QString>{}, u"us-east-1"_s},
        {"keys not an object", R"({"keys":["sk-ant-1"],"bedrockRegion":"eu-west-3"})",
         QMap<QString, QString>{}, u"eu-west-3"_s},
        {"a key that is not text", R"({"keys":{"anthropic":"sk-ant-1","google":5}})",
         QMap<QString, QString>{}, u"us-east-1"_s},
        {"unknown provider kept", R"({"keys":{"mistral":"m-1"}})",
         QMap<QString, QString>{{u"mistral"_s, u"m-1"_s}}, u"us-east-1"_s},
        {"a list", "[]", std::nullopt, {}},
        {"not JSON", "sk-ant-1", std::nullopt, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<OwnKeys> decoded = OwnKeys::fromJson(row.json);
        ASSERT_EQ(decoded.has_value(), row.keys.has_value());
        if (!decoded)
            continue;
        EXPECT_EQ(decoded->keys, *row.keys);
        EXPECT_EQ(decoded->bedrockRegion, row.region);
    }
}

TEST(OwnKeys, RoundTripsAndComparesKeysAndRegion)
{
    OwnKeys keys;
    keys.setKey(KeyProvider::Bedrock, u"ABSK-1"_s);
    keys.bedrockRegion = u"ap-northeast-1"_s;
    EXPECT_EQ(OwnKeys::fromJson(keys.toJson()), keys);

    OwnKeys other = keys;
    EXPECT_EQ(other, keys);
    other.bedrockRegion = u"us-west-2"_s;
    EXPECT_NE(other, keys);
    other = keys;
    other.setKey(KeyProvider::Bedrock, u"ABSK-2"_s);
    EXPECT_NE(other, keys);
}
