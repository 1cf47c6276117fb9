#pragma once

#include "access/OwnKeyClient.h"

#include <QJsonObject>
#include <QString>

namespace testsupport {
class FakeServer;
}

// Every provider's host on one fake server, each under its own prefix: "/anthropic", "/openai",
// "/google", "/deepseek", "/openrouter", and "/bedrock-runtime/<region>", "/bedrock-control/<region>".
OwnKeyClient::Config fakeProviders(const testsupport::FakeServer &server);
OwnKeyClient::Config fakeProviders(const QString &baseUrl);
// The path the provider's request of a whole call arrives at (Bedrock: its runtime prefix only).
QString providerPath(KeyProvider provider, const QString &region = QStringLiteral("us-east-1"));

// A key for each of the providers, each holding the test-key marker.
OwnKeys testKeys(std::initializer_list<KeyProvider> providers);
// A key for every provider.
OwnKeys allTestKeys();
QString testKey(KeyProvider provider);

// A whole reply, in the provider's own form, whose text is `text`.
QJsonObject replyFrom(KeyProvider provider, const QString &text);
// A small chat-completions body for the model.
QJsonObject chatBody(const QString &model, const QString &effort = {});
