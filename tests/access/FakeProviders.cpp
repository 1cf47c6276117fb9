#include "FakeProviders.h"

#include "KeysOnDisk.h"

#include "support/FakeServer.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

OwnKeyClient::Config fakeProviders(const testsupport::FakeServer &server)
{
    return fakeProviders(server.baseUrl().toString());
}

OwnKeyClient::Config fakeProviders(const QString &base)
{
    OwnKeyClient::Config config;
    config.anthropic = base + u"/anthropic"_s;
    config.openAI = base + u"/openai"_s;
    config.google = base + u"/google"_s;
    config.deepSeek = base + u"/deepseek"_s;
    config.openRouter = base + u"/openrouter"_s;
    config.bedrockRuntime = base + u"/bedrock-runtime/{region}"_s;
    config.bedrockControl = base + u"/bedrock-control/{region}"_s;
    return config;
}

QString providerPath(KeyProvider provider, const QString &region)
{
    switch (provider) {
    case KeyProvider::Anthropic:
        return u"/anthropic/v1/messages"_s;
    case KeyProvider::OpenAI:
        return u"/openai/v1/chat/completions"_s;
    case KeyProvider::Google:
        return u"/google/v1beta/openai/chat/completions"_s;
    case KeyProvider::DeepSeek:
        return u"/deepseek/chat/completions"_s;
    case KeyProvider::OpenRouter:
        return u"/openrouter/api/v1/chat/completions"_s;
    case KeyProvider::Bedrock:
        return u"/bedrock-runtime/"_s + region;
    }
    return {};
}

QString testKey(KeyProvider provider)
{
    return KeyProviders::keyPrefixes(provider).first() + QLatin1StringView(testKeyMarker) + u"-"_s
        + rawValue(provider);
}

OwnKeys testKeys(std::initializer_list<KeyProvider> providers)
{
    OwnKeys keys;
    for (const KeyProvider provider : providers)
        keys.setKey(provider, testKey(provider));
    return keys;
}

OwnKeys allTestKeys()
{
    OwnKeys keys;
    for (const KeyProvider provider : allCases<KeyProvider>())
        keys.setKey(provider, testKey(provider));
    return keys;
}

QJsonObject replyFrom(KeyProvider provider, const QString &text)
{
    switch (provider) {
    case KeyProvider::Anthropic:
        return QJsonObject{{u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, text}}}},
                           {u"stop_reason"_s, u"end_turn"_s}};
    case KeyProvider::Bedrock:
        return QJsonObject{
            {u"output"_s,
             QJsonObject{{u"message"_s, QJsonObject{{u"content"_s, QJsonArray{QJsonObject{{u"text"_s, text}}}}}}}},
            {u"stopReason"_s, u"end_turn"_s}};
    case KeyProvider::OpenAI:
    case KeyProvider::Google:
    case KeyProvider::DeepSeek:
    case KeyProvider::OpenRouter:
        break;
    }
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, text}};
    return QJsonObject{
        {u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}, {u"finish_reason"_s, u"stop"_s}}}}};
}

QJsonObject chatBody(const QString &model, const QString &effort)
{
    QJsonObject body{{u"model"_s, model},
                     {u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"Hello"_s}}}}};
    if (!effort.isEmpty())
        body.insert(u"reasoning"_s, QJsonObject{{u"effort"_s, effort}});
    return body;
}
