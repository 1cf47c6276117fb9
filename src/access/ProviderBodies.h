#pragma once

#include "access/KeyProvider.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

class ProviderExtras;

// One chat-completions body (model slug, messages, tools, tool_choice, reasoning.effort) turned
// into the body each provider takes from an own key. Pure functions: every reader is lenient (a
// missing key or a value of another JSON type takes its default), nothing fails, and the only
// state read is the client's store of remembered extras.
namespace ProviderBodies {

// The two content-block forms: Anthropic Messages and Bedrock Converse.
enum class BlockStyle { Anthropic, Bedrock };

// The Anthropic Messages body. `plain` is the form of the one retry after a refusal: no thinking.
[[nodiscard]] QJsonObject anthropicBody(const QJsonObject &body, bool stream, bool plain,
                                        const ProviderExtras &carried);
// The Bedrock Converse body; the model travels in the address, so the body names none.
[[nodiscard]] QJsonObject bedrockBody(const QJsonObject &body);
// The chat-completions body for OpenAI, Google's compatible endpoint, DeepSeek and OpenRouter.
[[nodiscard]] QJsonObject openAIBody(const QJsonObject &body, KeyProvider provider, bool stream, bool plain,
                                     const ProviderExtras &carried);

struct BlockMessages {
    QString system;     // the system and developer texts joined; empty when there are none
    QJsonArray messages; // {"role": "user"|"assistant", "content": [blocks]}, roles alternating
};

// Chat-completions messages as content-block messages: system texts split off, tool calls and
// results as blocks (or as text when `keepTools` is off), consecutive roles merged, and a user
// message put in front when the conversation does not start with one. With Anthropic blocks,
// `keepTools`, `thinking` and a store, assistant turns get their remembered thinking blocks back
// first.
[[nodiscard]] BlockMessages blockMessages(const QJsonValue &messages, BlockStyle style, bool keepTools,
                                          bool thinking, const ProviderExtras *carried = nullptr);
// The blocks of a user message's "content" (a text or an array of text and image parts).
[[nodiscard]] QJsonArray contentBlocks(const QJsonValue &content, BlockStyle style);
// The block of an image given as a data URL or an http(s) URL; none when it cannot be sent.
[[nodiscard]] std::optional<QJsonObject> imageBlock(const QString &url, BlockStyle style);
// The text of a "content" value: a text as it is, or the text parts of an array joined by "\n".
[[nodiscard]] QString text(const QJsonValue &content);
// The name of the tool a "tool_choice" value forces, when it names one.
[[nodiscard]] std::optional<QString> forcedTool(const QJsonValue &toolChoice);
// The text at "reasoning" then "effort" of a body.
[[nodiscard]] std::optional<QString> effort(const QJsonObject &body);

} // namespace ProviderBodies
