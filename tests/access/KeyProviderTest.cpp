#include "access/KeyProvider.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(KeyProvider, DescribesEachProvider)
{
    struct Row {
        KeyProvider provider;
        QString raw, name, covers;
        QList<qsizetype> prefixLengths;
    };
    const Row rows[] = {
        {KeyProvider::Anthropic, u"anthropic"_s, u"Anthropic"_s, u"Claude models"_s, {7}},
        {KeyProvider::OpenAI, u"openai"_s, u"OpenAI"_s, u"ChatGPT models"_s, {3}},
        {KeyProvider::Google, u"google"_s, u"Google AI Studio"_s, u"Gemini and Gemma models"_s, {4}},
        {KeyProvider::DeepSeek, u"deepseek"_s, u"DeepSeek"_s, u"DeepSeek V4 models"_s, {3}},
        {KeyProvider::Bedrock, u"bedrock"_s, u"Amazon Bedrock"_s, u"Claude and ChatGPT oss models on AWS"_s,
         {4, 16}},
        {KeyProvider::OpenRouter, u"openrouter"_s, u"OpenRouter"_s, u"every model"_s, {6}},
    };
    QList<KeyProvider> order;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.raw.toStdString());
        order.append(row.provider);
        EXPECT_EQ(rawValue(row.provider), row.raw);
        EXPECT_EQ(fromRaw<KeyProvider>(row.raw), row.provider);
        EXPECT_EQ(KeyProviders::name(row.provider), row.name);
        EXPECT_EQ(KeyProviders::covers(row.provider), row.covers);
        const QUrl page(KeyProviders::keyPage(row.provider));
        EXPECT_TRUE(page.isValid());
        EXPECT_EQ(page.scheme(), u"https"_s);
        QList<qsizetype> lengths;
        for (const QString &prefix : KeyProviders::keyPrefixes(row.provider))
            lengths.append(prefix.size());
        EXPECT_EQ(lengths, row.prefixLengths);
    }
    EXPECT_EQ(allCases<KeyProvider>(), order);
    EXPECT_EQ(KeyProviders::keyPrefixes(KeyProvider::OpenAI), KeyProviders::keyPrefixes(KeyProvider::DeepSeek));
    EXPECT_EQ(fromRaw<KeyProvider>(u"Anthropic"), std::nullopt);
    EXPECT_EQ(fromRaw<KeyProvider>(u"aws"), std::nullopt);
}

TEST(KeyProvider, ChecksTheShapeOfAPastedKey)
{
    struct Row {
        KeyProvider provider;
        QString key;
        bool looksRight;
    };
    const Row rows[] = {
        {KeyProvider::Anthropic, u"sk-ant-api03-xyz"_s, true},
        {KeyProvider::Anthropic, u"sk-proj-xyz"_s, false},
        {KeyProvider::Anthropic, u" sk-ant-api03-xyz"_s, false},
        {KeyProvider::OpenAI, u"sk-proj-xyz"_s, true},
        {KeyProvider::OpenAI, u"SK-proj"_s, false},
        {KeyProvider::Google, u"AIzaSyXYZ"_s, true},
        {KeyProvider::Google, u"aizaSyXYZ"_s, false},
        {KeyProvider::DeepSeek, u"sk-123"_s, true},
        {KeyProvider::Bedrock, u"ABSKQmVkcm9jaw"_s, true},
        {KeyProvider::Bedrock, u"bedrock-api-key-YmVkcm9jaw"_s, true},
        {KeyProvider::Bedrock, u"AKIAEXAMPLE"_s, false},
        {KeyProvider::OpenRouter, u"sk-or-v1-abc"_s, true},
        {KeyProvider::OpenRouter, u"sk-ant-abc"_s, false},
        {KeyProvider::OpenRouter, u""_s, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_EQ(KeyProviders::looksRight(row.provider, row.key), row.looksRight);
    }
}

TEST(KeyProvider, RecognisesProvidersByFreeTextName)
{
    struct Row {
        QString text;
        std::optional<KeyProvider> provider;
    };
    const Row rows[] = {
        {u"Google AI Studio"_s, KeyProvider::Google}, {u"AWS Bedrock"_s, KeyProvider::Bedrock},
        {u"Open-Router"_s, KeyProvider::OpenRouter},  {u"GPT-4"_s, KeyProvider::OpenAI},
        {u"Claude"_s, KeyProvider::Anthropic},        {u"chat gpt"_s, KeyProvider::OpenAI},
        {u"Deep Seek"_s, KeyProvider::DeepSeek},      {u"Amazon"_s, KeyProvider::Bedrock},
        {u"gemini 3"_s, KeyProvider::Google},         {u"Mistral"_s, std::nullopt},
        {u"Google Cloud"_s, std::nullopt},            {u""_s, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(KeyProviders::named(row.text), row.provider);
    }
}

TEST(KeyProvider, KnowsWhichProviderMakesAModel)
{
    struct Row {
        QString slug;
        std::optional<KeyProvider> maker;
    };
    const Row rows[] = {
        {u"anthropic/claude-opus-5"_s, KeyProvider::Anthropic},
        {u"openai/gpt-6.1-sol"_s, KeyProvider::OpenAI},
        {u"openai/gpt-oss-120b"_s, std::nullopt},
        {u"google/gemma-4-31b-it"_s, KeyProvider::Google},
        {u"deepseek/deepseek-v4-pro"_s, KeyProvider::DeepSeek},
        {u"deepseek/deepseek-r1-0528"_s, std::nullopt},
        {u"x-ai/grok-4.7"_s, std::nullopt},
        {u"openrouter/free"_s, std::nullopt},
        {u"claude-opus-5"_s, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.slug.toStdString());
        EXPECT_EQ(KeyProviders::maker(row.slug), row.maker);
    }
}
