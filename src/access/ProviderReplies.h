#pragma once

#include "access/KeyProvider.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class ProviderExtras;

// Whichever provider answers an own-key call, the caller sees one reply form: an OpenAI-style chat
// completion with one choice ("message" with "role", "content", optional "reasoning" and
// "tool_calls"; "finish_reason") and "usage". Readers are lenient: a missing key, or one of
// another JSON type, takes its default.
namespace ProviderReplies {

// The reply in the one form. Anthropic and Bedrock replies are converted; the others already have
// the form and pass through unchanged. The extras a provider needs back next turn are remembered.
[[nodiscard]] QJsonObject completion(const QJsonObject &reply, KeyProvider provider, ProviderExtras &carried);
// An Anthropic Messages reply in the one form; its thinking blocks are remembered.
[[nodiscard]] QJsonObject fromAnthropic(const QJsonObject &reply, ProviderExtras &carried);
// An Amazon Bedrock Converse reply in the one form.
[[nodiscard]] QJsonObject fromBedrock(const QJsonObject &reply);

// {"id", "type": "function", "function": {"name", "arguments"}}: text id and name (else empty),
// the input as compact JSON when it is an object or a list (missing: "{}"), otherwise "{}".
[[nodiscard]] QJsonObject toolCall(const QJsonValue &id, const QJsonValue &name, const QJsonValue &input);
// A provider's stop reason as a chat-completion finish reason.
[[nodiscard]] QString finishReason(const QJsonValue &stopReason);
// Input, cache-creation and cache-read tokens of an Anthropic usage object together.
[[nodiscard]] qint64 anthropicInputTokens(const QJsonObject &usage);

// The largest token count taken from a reply: 2^53, the largest integer every JSON reader keeps.
inline constexpr qint64 maxTokenCount = qint64(1) << 53;
// A token count of a reply: 0 when missing or not an integer, otherwise clamped to 0..2^53.
[[nodiscard]] qint64 tokenCount(const QJsonValue &value);
// The sum of two counts of 0..2^53, stopping at 2^53.
[[nodiscard]] qint64 tokenSum(qint64 a, qint64 b);

} // namespace ProviderReplies
