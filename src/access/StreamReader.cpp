/*
 * Takes a streamed reply line by line: readLine() strips the event-stream framing and parses the
 * payload, read() hands the event to anthropic() or openAI(), and both return chunks at once while
 * gathering text, call ids and provider extras in the members. Events must come in stream order,
 * since later Anthropic events refer by block index to blocks opened earlier. At the end toKeep()
 * pairs the gathered extras with their keys. chunks() uses none of this state and cuts a whole
 * reply into the same chunk form.
 */
#include "access/StreamReader.h"

#include "access/ProviderExtras.h"
#include "access/ProviderReplies.h"
#include "core/Json.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {
// Each call travels in a chunk of its own, as a list of one, so it must already carry the "index"
// that tells the receiver which call a fragment belongs to.
QJsonObject toolChunk(const QJsonObject &call)
{
    return StreamReader::delta(QJsonObject{{u"tool_calls"_s, QJsonArray{call}}});
}

QJsonObject usageChunk(qint64 prompt, qint64 completion)
{
    // The total goes through tokenSum() and so stops at 2^53 like the counts themselves; 1200
    // prompt and 300 completion tokens give 1500.
    return QJsonObject{{u"usage"_s, QJsonObject{{u"prompt_tokens"_s, prompt},
                                                 {u"completion_tokens"_s, completion},
                                                 {u"total_tokens"_s, ProviderReplies::tokenSum(prompt, completion)}}}};
}

// A chunk's delta with a refusal and no text: the refusal is the text the user sees.
QJsonObject refusalAsContent(QJsonObject delta)
{
    const QJsonValue refusal = delta.value(u"refusal");
    // Text wins over a refusal. Missing or non-string "content" counts as no text, because
    // toString() gives an empty string for it.
    if (refusal.isString() && !refusal.toString().isEmpty() && delta.value(u"content").toString().isEmpty())
        delta.insert(u"content"_s, refusal);
    return delta;
}
} // namespace

StreamReader::StreamReader(KeyProvider provider)
    : m_provider(provider)
{
}

QList<QJsonObject> StreamReader::readLine(QByteArrayView line)
{
    if (!line.startsWith("data:"))
        return {};
    // Each "data:" line is one payload; spaces and tabs around it do not count.
    QByteArrayView payload = line.sliced(5);
    // Only the view narrows, the bytes stay as they are. "data:[DONE]" and "data: [DONE] " both
    // end up as "[DONE]", which the exact comparison below relies on.
    while (!payload.isEmpty() && (payload.front() == ' ' || payload.front() == '\t'))
        payload = payload.sliced(1);
    while (!payload.isEmpty() && (payload.back() == ' ' || payload.back() == '\t'))
        payload.chop(1);
    // The marker is not a JSON object, so it has to be caught before parsing; there it would be
    // dropped and hasEnded() would stay false.
    if (payload == "[DONE]") {
        m_done = true;
        return {};
    }
    const std::optional<QJsonObject> event = json::parseObject(payload.toByteArray());
    if (!event)
        return {};
    return read(*event);
}

QList<QJsonObject> StreamReader::read(const QJsonObject &event)
{
    return m_provider == KeyProvider::Anthropic ? anthropic(event) : openAI(event);
}

QJsonObject StreamReader::delta(const QJsonObject &delta)
{
    return QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"index"_s, 0}, {u"delta"_s, delta}}}}};
}

// Anthropic's block index counts content blocks of every kind, while chunks number the tool calls
// alone, so m_blockTool maps one to the other: with text in block 0 and tools in blocks 1 and 2,
// the calls get positions 0 and 1.
QList<QJsonObject> StreamReader::anthropic(const QJsonObject &event)
{
    const QJsonValue type = event.value(u"type");
    if (!type.isString())
        return {};
    const QString kind = type.toString();
    // Used by the content-block events only; for the others the 0 has no effect.
    const qint64 index = json::toInteger(event.value(u"index")).value_or(0);

    if (kind == u"message_start") {
        // Held back until "message_stop", because the output count is not known yet.
        m_inputTokens = ProviderReplies::anthropicInputTokens(
            event.value(u"message").toObject().value(u"usage").toObject());
        return {};
    }
    if (kind == u"content_block_start") {
        const QJsonObject block = event.value(u"content_block").toObject();
        const QString blockType = block.value(u"type").toString();
        if (blockType == u"tool_use") {
            const qint64 position = m_nextTool++;
            m_blockTool.insert(index, position);
            const QJsonValue input = block.value(u"input");
            if ((input.isObject() && !input.toObject().isEmpty()) || (input.isArray() && !input.toArray().isEmpty()))
                m_toolsWithInput.insert(position); // not expected: input comes in fragments
            const QString id = block.value(u"id").toString();
            // toKeep() builds the turn keys from these ids together with the text.
            m_toolIDs.insert(position, id);
            // The arguments start as an empty string, to which the receiver appends the fragments
            // that follow.
            const QJsonObject function{{u"name"_s, block.value(u"name").toString()}, {u"arguments"_s, u""_s}};
            return {toolChunk(QJsonObject{{u"index"_s, position}, {u"id"_s, id}, {u"type"_s, u"function"_s},
                                          {u"function"_s, function}})};
        }
        if (blockType == u"thinking") {
            // The entry has to exist before the deltas come, since they look it up by index and
            // add to it.
            m_thinking.insert(index, Thinking{block.value(u"thinking").toString(), block.value(u"signature").toString(),
                                              std::nullopt});
            m_thinkingOrder.append(index);
            return {};
        }
        if (blockType == u"redacted_thinking") {
            // Filling the third field is what makes toKeep() return the block as it came, instead
            // of building one from text and signature.
            m_thinking.insert(index, Thinking{{}, {}, block});
            m_thinkingOrder.append(index);
            return {};
        }
        if (blockType == u"text") {
            const QString piece = block.value(u"text").toString();
            // m_text has to hold the whole visible text, from start events and deltas alike,
            // because the turn keys are derived from it.
            m_text += piece;
            if (piece.isEmpty())
                return {};
            return {delta(QJsonObject{{u"content"_s, piece}})};
        }
        return {};
    }
    if (kind == u"content_block_delta") {
        const QJsonObject change = event.value(u"delta").toObject();
        const QString changeType = change.value(u"type").toString();
        if (changeType == u"text_delta") {
            const QString piece = change.value(u"text").toString();
            m_text += piece;
            return {delta(QJsonObject{{u"content"_s, piece}})};
        }
        if (changeType == u"thinking_delta") {
            const QString piece = change.value(u"thinking").toString();
            // find() creates no entry for a block that was not opened as thinking; the piece still
            // goes out as reasoning.
            if (auto block = m_thinking.find(index); block != m_thinking.end())
                block->thinking += piece;
            if (piece.isEmpty())
                return {};
            return {delta(QJsonObject{{u"reasoning"_s, piece}})};
        }
        if (changeType == u"signature_delta") {
            // A signature is nothing to show, so it only grows the stored block and gives no
            // chunk.
            if (auto block = m_thinking.find(index); block != m_thinking.end())
                block->signature += change.value(u"signature").toString();
            return {};
        }
        if (changeType == u"input_json_delta") {
            const auto tool = m_blockTool.constFind(index);
            if (tool == m_blockTool.constEnd())
                return {};
            const QString fragment = change.value(u"partial_json").toString();
            // An empty fragment is passed on but does not count as input, so a call with only
            // empty fragments still gets its "{}" when the block stops.
            if (!fragment.isEmpty())
                m_toolsWithInput.insert(*tool);
            const QJsonObject function{{u"arguments"_s, fragment}};
            return {toolChunk(QJsonObject{{u"index"_s, *tool}, {u"function"_s, function}})};
        }
        return {};
    }
    if (kind == u"content_block_stop") {
        // A call without input has arguments "{}", as in a whole reply.
        const auto tool = m_blockTool.constFind(index);
        if (tool == m_blockTool.constEnd() || m_toolsWithInput.contains(*tool))
            return {};
        // Marked as having input, so that a repeated stop event cannot add a second "{}" and turn
        // the arguments into "{}{}".
        m_toolsWithInput.insert(*tool);
        const QJsonObject function{{u"arguments"_s, u"{}"_s}};
        return {toolChunk(QJsonObject{{u"index"_s, *tool}, {u"function"_s, function}})};
    }
    if (kind == u"message_delta") {
        const QJsonObject usage = event.value(u"usage").toObject();
        // A new count replaces the old one and is not added: 5 followed by 40 gives 40. An event
        // without the count leaves the last one standing.
        if (usage.value(u"output_tokens").isDouble())
            m_outputTokens = ProviderReplies::tokenCount(usage.value(u"output_tokens"));
        // Usage without input counts reads as 0, so the maximum keeps the figure from
        // "message_start": 1200 and 0 stay 1200.
        m_inputTokens = std::max(m_inputTokens, ProviderReplies::anthropicInputTokens(usage));
        const QJsonValue stopReason = event.value(u"delta").toObject().value(u"stop_reason");
        if (!stopReason.isString())
            return {};
        // The finish reason goes out with an empty delta; the token counts follow in a chunk of
        // their own at "message_stop".
        return {QJsonObject{
            {u"choices"_s, QJsonArray{QJsonObject{{u"index"_s, 0},
                                                 {u"delta"_s, QJsonObject()},
                                                 {u"finish_reason"_s, ProviderReplies::finishReason(stopReason)}}}}}};
    }
    if (kind == u"message_stop") {
        m_isFinished = true;
        return {usageChunk(m_inputTokens, m_outputTokens)};
    }
    if (kind == u"error") {
        const QJsonValue message = event.value(u"error").toObject().value(u"message");
        return {QJsonObject{{u"error"_s, QJsonObject{{u"message"_s, message.isString()
                                                                       ? message.toString()
                                                                       : u"Anthropic stopped with an error."_s}}}}};
    }
    return {};
}

// Gives back one chunk for each event, whatever its shape, and reads along to fill the state
// toKeep() needs. Only a refusal without text leads to a changed copy.
QList<QJsonObject> StreamReader::openAI(const QJsonObject &event)
{
    const std::optional<QJsonArray> choices = json::objectArray(event.value(u"choices"));
    // A chunk with an empty "choices" list, such as one that carries only usage, has nothing to
    // collect.
    if (!choices || choices->isEmpty())
        return {event};
    QJsonObject choice = choices->first().toObject();
    const QJsonValue change = choice.value(u"delta");
    if (!change.isObject())
        return {event};
    const QJsonObject delta = refusalAsContent(change.toObject());
    m_text += delta.value(u"content").toString();
    m_reasoning += delta.value(u"reasoning_content").toString();
    const QJsonArray calls = json::objectArray(delta.value(u"tool_calls")).value_or(QJsonArray());
    for (const QJsonValue &value : calls) {
        const QJsonObject call = value.toObject();
        const qint64 position = json::toInteger(call.value(u"index")).value_or(0);
        // Fragments of one call share an index; one without an id must not overwrite the id an
        // earlier fragment brought.
        if (const QString id = call.value(u"id").toString(); !id.isEmpty())
            m_toolIDs.insert(position, id);
        // Stored by position, because the id may arrive in another fragment; toKeep() joins the
        // two.
        if (call.contains(u"extra_content"))
            m_extras.insert(position, call.value(u"extra_content"));
    }
    if (delta == change.toObject())
        return {event};
    // A refusal goes on as the reply's text.
    choice.insert(u"delta"_s, delta);
    // Qt's JSON containers are values, so the changed choice must be put back into the list and
    // the list into the event. Further choices and the event's other keys stay as they came.
    QJsonArray rewritten = *choices;
    rewritten.replace(0, choice);
    QJsonObject chunk = event;
    chunk.insert(u"choices"_s, rewritten);
    return {chunk};
}

QList<StreamReader::Keep> StreamReader::toKeep() const
{
    // QMap yields the ids in order of tool position, not in order of arrival.
    const QStringList keys = ProviderExtras::turnKeys(m_text, m_toolIDs.values());
    QList<Keep> pairs;
    switch (m_provider) {
    case KeyProvider::Anthropic: {
        QJsonArray blocks;
        // Blocks go back in the order in which they were opened; walking m_thinking itself would
        // sort them by index.
        for (const qint64 index : m_thinkingOrder) {
            const auto block = m_thinking.constFind(index);
            if (block == m_thinking.constEnd())
                continue;
            if (block->redacted)
                blocks.append(*block->redacted);
            else
                blocks.append(QJsonObject{{u"type"_s, u"thinking"_s},
                                          {u"thinking"_s, block->thinking},
                                          {u"signature"_s, block->signature}});
        }
        if (!blocks.isEmpty())
            pairs.append(Keep{QJsonObject{{u"anthropic_thinking"_s, blocks}}, keys});
        break;
    }
    case KeyProvider::Google:
        // Here each extra belongs to one call rather than to the turn: id "abc" gives the single
        // key "tc:abc". A call that never had an id has no key and is skipped.
        for (auto extra = m_extras.constBegin(); extra != m_extras.constEnd(); ++extra) {
            const QString id = m_toolIDs.value(extra.key());
            if (!id.isEmpty())
                pairs.append(Keep{QJsonObject{{u"extra_content"_s, extra.value()}}, {u"tc:"_s + id}});
        }
        break;
    case KeyProvider::DeepSeek:
        if (!m_reasoning.isEmpty())
            pairs.append(Keep{QJsonObject{{u"reasoning_content"_s, m_reasoning}}, keys});
        break;
    case KeyProvider::OpenAI:
    case KeyProvider::Bedrock:
    case KeyProvider::OpenRouter:
        break;
    }
    return pairs;
}

QList<QJsonObject> StreamReader::chunks(const QJsonObject &completion)
{
    QList<QJsonObject> result;
    if (completion.contains(u"error"))
        result.append(QJsonObject{{u"error"_s, completion.value(u"error")}});
    const std::optional<QJsonArray> choices = json::objectArray(completion.value(u"choices"));
    if (choices && !choices->isEmpty()) {
        const QJsonObject choice = choices->first().toObject();
        const QJsonObject message = refusalAsContent(choice.value(u"message").toObject());
        QJsonObject change;
        // Providers name this field differently; whichever is found goes out as "reasoning".
        const QJsonValue reasoning = message.value(u"reasoning").isString() ? message.value(u"reasoning")
                                                                             : message.value(u"reasoning_content");
        if (!reasoning.toString().isEmpty())
            change.insert(u"reasoning"_s, reasoning);
        if (!message.value(u"content").toString().isEmpty())
            change.insert(u"content"_s, message.value(u"content"));
        QJsonArray calls = json::objectArray(message.value(u"tool_calls")).value_or(QJsonArray());
        if (!calls.isEmpty()) {
            // A streamed call needs an "index", so the place in the list becomes it: three calls
            // get 0, 1 and 2.
            for (qsizetype position = 0; position < calls.size(); ++position) {
                QJsonObject call = calls.at(position).toObject();
                call.insert(u"index"_s, position);
                calls.replace(position, call);
            }
            change.insert(u"tool_calls"_s, calls);
        }
        const QJsonValue finish = choice.value(u"finish_reason");
        // Sent even when the delta is empty, so that the finish reason arrives. A missing reason
        // is turned into null, since QJsonObject drops a key whose value is undefined.
        result.append(QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{
                                                   {u"index"_s, 0},
                                                   {u"delta"_s, change},
                                                   {u"finish_reason"_s, finish.isUndefined() ? QJsonValue() : finish}}}}});
    }
    if (completion.contains(u"usage"))
        result.append(QJsonObject{{u"usage"_s, completion.value(u"usage")}});
    return result;
}
