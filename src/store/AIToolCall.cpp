/*
 * Decodes a tool call from JSON in two levels, the outer call and its nested function, and yields
 * a value only when both succeed.
 */
#include "store/AIToolCall.h"

#include "core/Json.h"

std::optional<AIToolCall::FunctionCall> AIToolCall::FunctionCall::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader reader(value.toObject(), json::Mode::Strict);
    FunctionCall call{reader.string(u"name"), reader.string(u"arguments")};
    return reader.ok() ? std::optional(call) : std::nullopt;
}

std::optional<AIToolCall> AIToolCall::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader reader(value.toObject(), json::Mode::Strict);
    const QString id = reader.string(u"id");
    const QString type = reader.string(u"type");
    const auto function = FunctionCall::fromJson(reader.object(u"function"));
    // The nested object is decoded with a reader of its own, so its failure shows in the empty
    // `function`, not in this reader's state.
    if (!reader.ok() || !function)
        return std::nullopt;
    return AIToolCall{id, type, *function};
}
