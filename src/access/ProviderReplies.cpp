/*
 * Brings provider replies into one chat-completions form and has the extras of each turn
 * remembered on the way. completion chooses by provider: Anthropic and Bedrock replies are
 * rebuilt, while the others already have the form and are returned unchanged. The two converters
 * collect text, reasoning and tool calls in one pass over the blocks, then hand them to replyForm
 * with the translated stop reason and token counts. Values of the wrong type read as empty or
 * zero, so an odd reply gives a sparser result and no error.
 */
#include "access/ProviderReplies.h"

#include "access/ProviderExtras.h"
#include "core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// A missing key reads as an undefined value, which tokenCount turns into 0.
qint64 count(const QJsonObject &object, QStringView key)
{
    return ProviderReplies::tokenCount(object.value(key));
}

QString stringField(const QJsonObject &object, QStringView key)
{
    return object.value(key).toString();
}

// The one reply form from what a converter collected.
QJsonObject replyForm(const QString &content, const QString &reasoning, const QJsonArray &toolCalls,
                      const QString &finish, qint64 promptTokens, qint64 completionTokens)
{
    QJsonObject message{{u"role"_s, u"assistant"_s}};
    // Content is null only when there are tool calls and no text, as chat-completions has it; a
    // reply with neither gets an empty text.
    message.insert(u"content"_s, !content.isEmpty() || toolCalls.isEmpty() ? QJsonValue(content) : QJsonValue());
    if (!reasoning.isEmpty())
        message.insert(u"reasoning"_s, reasoning);
    if (!toolCalls.isEmpty())
        message.insert(u"tool_calls"_s, toolCalls);
    const QJsonObject choice{{u"index"_s, 0}, {u"message"_s, message}, {u"finish_reason"_s, finish}};
    const QJsonObject usage{{u"prompt_tokens"_s, promptTokens},
                            {u"completion_tokens"_s, completionTokens},
                            {u"total_tokens"_s, ProviderReplies::tokenSum(promptTokens, completionTokens)}};
    return QJsonObject{{u"choices"_s, QJsonArray{choice}}, {u"usage"_s, usage}};
}

} // namespace

namespace ProviderReplies {

QJsonObject completion(const QJsonObject &reply, KeyProvider provider, ProviderExtras &carried)
{
    switch (provider) {
    case KeyProvider::Bedrock:
        return fromBedrock(reply);
    case KeyProvider::Anthropic:
        return fromAnthropic(reply, carried);
    case KeyProvider::OpenAI:
    case KeyProvider::Google:
    case KeyProvider::DeepSeek:
    case KeyProvider::OpenRouter:
        break;
    }
    // Only the first choice is remembered. A reply without choices, or whose first choice has no
    // message object, is returned all the same with nothing stored.
    const QJsonArray choices = json::objectArray(reply.value(u"choices")).value_or(QJsonArray());
    if (!choices.isEmpty() && choices.first().toObject().value(u"message").isObject())
        carried.keepOpenAIExtras(choices.first().toObject().value(u"message").toObject(), provider);
    return reply;
}

QJsonObject fromAnthropic(const QJsonObject &reply, ProviderExtras &carried)
{
    QString content;
    QString reasoning;
    // Kept apart from reasoning because a redacted block has no readable text, and a thinking
    // block may have an empty one, yet both must go back with the turn.
    bool thought = false;
    QJsonArray toolCalls;
    const QJsonArray blocks = json::objectArray(reply.value(u"content")).value_or(QJsonArray());
    for (const QJsonValue &value : blocks) {
        const QJsonObject block = value.toObject();
        const QJsonValue type = block.value(u"type");
        if (!type.isString())
            continue;
        const QString kind = type.toString();
        if (kind == u"text") {
            content += stringField(block, u"text");
        } else if (kind == u"thinking") {
            reasoning += stringField(block, u"thinking");
            thought = true;
        } else if (kind == u"redacted_thinking") {
            thought = true;
        } else if (kind == u"tool_use") {
            toolCalls.append(toolCall(block.value(u"id"), block.value(u"name"), block.value(u"input")));
        }
    }
    // Thinking blocks go back whole, signatures included, with this turn next time.
    if (thought)
        carried.keepAnthropicExtras(reply);
    const QJsonObject usage = reply.value(u"usage").toObject();
    return replyForm(content, reasoning, toolCalls, finishReason(reply.value(u"stop_reason")),
                     anthropicInputTokens(usage), count(usage, u"output_tokens"));
}

QJsonObject fromBedrock(const QJsonObject &reply)
{
    QString content;
    QString reasoning;
    QJsonArray toolCalls;
    const QJsonObject message = reply.value(u"output").toObject().value(u"message").toObject();
    const QJsonArray blocks = json::objectArray(message.value(u"content")).value_or(QJsonArray());
    for (const QJsonValue &value : blocks) {
        const QJsonObject block = value.toObject();
        // One block may carry any of the three.
        if (const QJsonValue piece = block.value(u"text"); piece.isString())
            content += piece.toString();
        if (const QJsonValue use = block.value(u"toolUse"); use.isObject()) {
            const QJsonObject call = use.toObject();
            toolCalls.append(toolCall(call.value(u"toolUseId"), call.value(u"name"), call.value(u"input")));
        }
        // Reasoning that comes without a reasoningText object is skipped. None of it is stored,
        // since bedrockBody sends no reasoning back.
        const QJsonValue thought = block.value(u"reasoningContent").toObject().value(u"reasoningText");
        if (thought.isObject())
            reasoning += stringField(thought.toObject(), u"text");
    }
    const QJsonObject usage = reply.value(u"usage").toObject();
    return replyForm(content, reasoning, toolCalls, finishReason(reply.value(u"stopReason")),
                     count(usage, u"inputTokens"), count(usage, u"outputTokens"));
}

// Chat-completions has the arguments as JSON text, so the input {"q": "x"} becomes the string
// {"q":"x"}. A missing or scalar input becomes "{}", which keeps the arguments parseable;
// toolInput does the reverse when the call is sent again.
QJsonObject toolCall(const QJsonValue &id, const QJsonValue &name, const QJsonValue &input)
{
    QString arguments = u"{}"_s;
    if (input.isObject())
        arguments = QString::fromUtf8(QJsonDocument(input.toObject()).toJson(QJsonDocument::Compact));
    else if (input.isArray())
        arguments = QString::fromUtf8(QJsonDocument(input.toArray()).toJson(QJsonDocument::Compact));
    const QJsonObject function{{u"name"_s, name.toString()}, {u"arguments"_s, arguments}};
    return QJsonObject{{u"id"_s, id.toString()}, {u"type"_s, u"function"_s}, {u"function"_s, function}};
}

// Serves both Anthropic's and Bedrock's reasons, whose names partly coincide. A reason not listed,
// such as "end_turn", and a missing one both give "stop".
QString finishReason(const QJsonValue &stopReason)
{
    const QString reason = stopReason.toString();
    if (reason == u"tool_use")
        return u"tool_calls"_s;
    if (reason == u"max_tokens")
        return u"length"_s;
    if (reason == u"refusal" || reason == u"guardrail_intervened" || reason == u"content_filtered")
        return u"content_filter"_s;
    return u"stop"_s;
}

// Anthropic's input_tokens leaves out the tokens written to or read from the cache, so the three
// are added: 10 new, 200 written and 3000 read make 3210 prompt tokens.
qint64 anthropicInputTokens(const QJsonObject &usage)
{
    return tokenSum(tokenSum(count(usage, u"input_tokens"), count(usage, u"cache_creation_input_tokens")),
                    count(usage, u"cache_read_input_tokens"));
}

qint64 tokenCount(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    // Read as a number first: a count past the range of qint64 is still a very large count.
    const double number = value.toDouble();
    // A count must be a positive whole number: 12.5 and -3 both give 0.
    if (!std::isfinite(number) || std::trunc(number) != number || number <= 0)
        return 0;
    // Compared as doubles before the cast, because converting a double outside the range of qint64
    // is undefined; 1e30 gives maxTokenCount.
    return number >= double(maxTokenCount) ? maxTokenCount : qint64(number);
}

qint64 tokenSum(qint64 a, qint64 b)
{
    // The cap applies after the addition, so a + b itself has to fit in qint64. Callers here pass
    // values already limited by tokenCount or by an earlier tokenSum, and new callers should do
    // the same.
    return std::min(a + b, maxTokenCount);
}

} // namespace ProviderReplies
