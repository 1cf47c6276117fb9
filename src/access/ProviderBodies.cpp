/*
 * Turns one chat-completions request body into an Anthropic Messages body, a Bedrock Converse body
 * or an adapted chat-completions body. The two block-based builders filter the tools first,
 * because having tools decides whether the history keeps structured tool calls, and then let
 * blockMessages convert and merge the messages. openAIBody instead copies the incoming body and
 * edits it for the provider. Remembered extras are only read: assistantBlocks puts thinking blocks
 * back for Anthropic, and openAIBody hands each message object to carryBack.
 */
#include "access/ProviderBodies.h"

#include "access/OwnKeys.h"
#include "access/ProviderExtras.h"

#include <QJsonDocument>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace ProviderBodies {
namespace {

// Anthropic's "max_tokens", and Bedrock's "maxTokens" for Anthropic models.
constexpr int maxOutputTokens = 32000;

// A text value, or `fallback` when the value is absent or of another type.
QString textOr(const QJsonValue &value, const QString &fallback = {})
{
    return value.isString() ? value.toString() : fallback;
}

// Anthropic blocks state their kind in a "type" member, while Bedrock blocks show it by the key
// they hold: "hi" becomes {"type":"text","text":"hi"} or just {"text":"hi"}. The other block
// builders split the same way.
QJsonObject textBlock(const QString &text, BlockStyle style)
{
    if (style == BlockStyle::Anthropic)
        return {{u"type"_s, u"text"_s}, {u"text"_s, text}};
    return {{u"text"_s, text}};
}

// The id ties a call to its answer, so toolResultBlock has to receive the same one. The input goes
// in as a JSON object, not as the JSON text that chat-completions uses.
QJsonObject toolCallBlock(const QString &id, const QString &name, const QJsonObject &input, BlockStyle style)
{
    if (style == BlockStyle::Anthropic)
        return {{u"type"_s, u"tool_use"_s}, {u"id"_s, id}, {u"name"_s, name}, {u"input"_s, input}};
    return {{u"toolUse"_s, QJsonObject{{u"toolUseId"_s, id}, {u"name"_s, name}, {u"input"_s, input}}}};
}

QJsonObject toolResultBlock(const QString &id, const QString &result, BlockStyle style)
{
    if (style == BlockStyle::Anthropic)
        return {{u"type"_s, u"tool_result"_s}, {u"tool_use_id"_s, id}, {u"content"_s, result}};
    // Converse takes a result's content as a list of blocks, hence the array around the single
    // text.
    return {{u"toolResult"_s, QJsonObject{{u"toolUseId"_s, id},
                                          {u"content"_s, QJsonArray{QJsonObject{{u"text"_s, result}}}}}}};
}

// Tool-call arguments as the input object the block forms take; anything but a JSON object
// (a parse failure, an array, a number) becomes an empty object.
QJsonObject toolInput(const QString &arguments)
{
    // A failed parse yields a null document, and object() on a null or array document returns an
    // empty object, so no separate error check is needed.
    return QJsonDocument::fromJson(arguments.toUtf8()).object();
}

// A message under construction. Its role is already reduced to "user" or "assistant", which is
// what lets addBlocks merge by comparing roles.
struct Turn {
    QString role;
    QJsonArray blocks;
};

// Consecutive messages of one role become one message; a message without blocks is dropped.
void addBlocks(QList<Turn> &turns, const QString &role, const QJsonArray &blocks)
{
    // Tested before the role comparison so that an empty message leaves no gap: user, empty
    // assistant, user ends up as one user turn, and the roles still alternate.
    if (blocks.isEmpty())
        return;
    // Tool results come in with the user role, so the results of several parallel calls, and a
    // user text right after them, gather in one user message.
    if (!turns.isEmpty() && turns.last().role == role) {
        for (const QJsonValue &block : blocks)
            turns.last().blocks.append(block);
        return;
    }
    turns.append({role, blocks});
}

// Builds the blocks in a fixed order: remembered thinking, then the text, then the tool calls.
// Anthropic expects a turn's thinking ahead of its other blocks, so the order must not change. A
// turn with none of the three gives an empty array, which addBlocks drops.
QJsonArray assistantBlocks(const QJsonObject &message, BlockStyle style, bool keepTools, bool thinking,
                           const ProviderExtras *carried)
{
    QJsonArray blocks;
    // Anthropic wants a turn's thinking back, signatures intact, when thinking and tools are on.
    if (style == BlockStyle::Anthropic && keepTools && thinking && carried) {
        // kept() gives an empty object for a turn with nothing remembered, which reads here as an
        // empty array and adds no blocks.
        const QJsonArray remembered = carried->kept(message).value("anthropic_thinking"_L1).toArray();
        for (const QJsonValue &block : remembered)
            blocks.append(block);
    }
    const QString said = text(message.value("content"_L1));
    // Trimming is only for the test, since a text block of pure whitespace can be refused; the
    // text itself is sent with its spacing intact.
    if (!said.trimmed().isEmpty())
        blocks.append(textBlock(said, style));
    const QJsonArray calls = message.value("tool_calls"_L1).toArray();
    for (const QJsonValue &value : calls) {
        if (!value.isObject())
            continue;
        const QJsonObject call = value.toObject();
        const QJsonObject function = call.value("function"_L1).toObject();
        const QString name = textOr(function.value("name"_L1), u"tool"_s);
        const QString arguments = textOr(function.value("arguments"_L1), u"{}"_s);
        // Tool blocks can be refused in a request that defines no tools, so past calls are then
        // told as text, such as [Used the tool search with {"q":"x"}]. toolResultOf makes the same
        // choice, and both must get the same keepTools or calls and results stop matching.
        if (keepTools)
            blocks.append(toolCallBlock(textOr(call.value("id"_L1)), name, toolInput(arguments), style));
        else
            blocks.append(textBlock(u"[Used the tool "_s + name + u" with "_s + arguments + u']', style));
    }
    return blocks;
}

QJsonObject toolResultOf(const QJsonObject &message, BlockStyle style, bool keepTools)
{
    QString result = text(message.value("content"_L1));
    // The placeholder keeps an empty result from becoming an empty text, while the call it answers
    // still gets its result.
    if (result.isEmpty())
        result = u"(no output)"_s;
    if (keepTools)
        return toolResultBlock(textOr(message.value("tool_call_id"_L1)), result, style);
    return textBlock(u"[Tool result]\n"_s + result, style);
}

// A tool definition that can be sent: its function's name, description and parameter schema.
struct ToolSpec {
    QString name;
    QString description; // empty when the function gives none
    // JSON schema of the arguments; toolSpecs puts an object schema without properties here when
    // the function gives no schema object.
    QJsonObject parameters;
};

// Keeps the entries that are objects. Both block builders test this list for emptiness to decide
// whether the request has tools, so a list of stray texts or numbers counts as having none.
QJsonArray toolObjects(const QJsonObject &body)
{
    QJsonArray tools;
    const QJsonArray given = body.value("tools"_L1).toArray();
    for (const QJsonValue &tool : given) {
        if (tool.isObject())
            tools.append(tool);
    }
    return tools;
}

// The tools that have a function with a text name, in order; the others cannot be named and are
// dropped.
QList<ToolSpec> toolSpecs(const QJsonArray &tools)
{
    QList<ToolSpec> specs;
    for (const QJsonValue &tool : tools) {
        const QJsonObject function = tool.toObject().value("function"_L1).toObject();
        const QJsonValue name = function.value("name"_L1);
        if (!name.isString())
            continue;
        // Both block forms need a schema for a tool, so one without parameters gets the smallest
        // that describes an object.
        const QJsonValue parameters = function.value("parameters"_L1);
        specs.append({name.toString(), textOr(function.value("description"_L1)),
                      parameters.isObject()
                          ? parameters.toObject()
                          : QJsonObject{{u"type"_s, u"object"_s}, {u"properties"_s, QJsonObject()}}});
    }
    return specs;
}

// Each provider's reading of the application's effort levels ("minimal" to "max").
QString anthropicEffort(const QString &effort)
{
    // "minimal" is not a level on Anthropic's scale, so it takes the lowest one there; other texts
    // pass unchanged.
    return effort == "minimal"_L1 ? u"low"_s : effort;
}

QString openAIEffort(const QString &effort)
{
    // Only the top level is renamed; the rest go out as they came.
    return effort == "max"_L1 ? u"xhigh"_s : effort;
}

QString googleEffort(const QString &effort)
{
    // Levels above "high", such as "xhigh" and "max", are brought down to it, and so is an
    // unrecognised text.
    const bool known = effort == "minimal"_L1 || effort == "low"_L1 || effort == "medium"_L1 || effort == "high"_L1;
    return known ? effort : u"high"_s;
}

// Folds the levels into three: "minimal" and "low" give "low", "xhigh" and "max" give "max", and
// everything else, "medium" included, gives "high".
QString deepSeekEffort(const QString &effort)
{
    if (effort == "minimal"_L1 || effort == "low"_L1)
        return u"low"_s;
    if (effort == "xhigh"_L1 || effort == "max"_L1)
        return u"max"_s;
    return u"high"_s;
}

} // namespace

// The parts ["a", image, "b"] give "a\nb", and a value that is neither text nor array gives an
// empty string. ProviderExtras builds its turn keys from this result, so a change to the joining
// also changes which remembered turns are found.
QString text(const QJsonValue &content)
{
    if (content.isString())
        return content.toString();
    QStringList parts;
    const QJsonArray array = content.toArray();
    for (const QJsonValue &value : array) {
        const QJsonObject part = value.toObject();
        if (part.value("type"_L1) == "text"_L1 && part.value("text"_L1).isString())
            parts.append(part.value("text"_L1).toString());
    }
    return parts.join(u'\n');
}

// A plain text such as "auto" reads as an empty object and forces nothing, while
// {"function":{"name":"search"}} gives "search".
std::optional<QString> forcedTool(const QJsonValue &toolChoice)
{
    const QJsonValue name = toolChoice.toObject().value("function"_L1).toObject().value("name"_L1);
    return name.isString() ? std::optional(name.toString()) : std::nullopt;
}

std::optional<QString> effort(const QJsonObject &body)
{
    const QJsonValue level = body.value("reasoning"_L1).toObject().value("effort"_L1);
    return level.isString() ? std::optional(level.toString()) : std::nullopt;
}

std::optional<QJsonObject> imageBlock(const QString &url, BlockStyle style)
{
    const qsizetype comma = url.indexOf(u',');
    // In "data:image/png;base64,AAAA" the comma is at 21, so the 16 characters from 5 on are
    // "image/png;base64"; the first piece is the media type and "AAAA" is the data. With nothing
    // before the comma the type falls back to PNG.
    if (url.startsWith("data:"_L1) && comma >= 0) {
        const QStringList header = url.mid(5, comma - 5).split(u';', Qt::SkipEmptyParts);
        const QString mediaType = header.isEmpty() ? u"image/png"_s : header.first();
        const QString data = url.mid(comma + 1);
        if (style == BlockStyle::Anthropic) {
            return QJsonObject{{u"type"_s, u"image"_s},
                               {u"source"_s, QJsonObject{{u"type"_s, u"base64"_s},
                                                         {u"media_type"_s, mediaType},
                                                         {u"data"_s, data}}}};
        }
        // Converse wants a bare format name from a short list: "image/jpg" becomes "jpg" and then
        // "jpeg", while "image/svg+xml" leaves "svg+xml" and is turned down. remove and replace
        // edit in place, hence the copy of mediaType.
        const QString format = QString(mediaType).remove("image/"_L1).replace("jpg"_L1, "jpeg"_L1);
        if (format != "png"_L1 && format != "jpeg"_L1 && format != "gif"_L1 && format != "webp"_L1)
            return std::nullopt;
        return QJsonObject{{u"image"_s, QJsonObject{{u"format"_s, format},
                                                    {u"source"_s, QJsonObject{{u"bytes"_s, data}}}}}};
    }
    if (url.startsWith("https://"_L1) || url.startsWith("http://"_L1)) {
        // Bedrock takes no image addresses; the model at least learns that there was one.
        if (style == BlockStyle::Bedrock)
            return textBlock(u"(Image: "_s + url + u')', style);
        return QJsonObject{{u"type"_s, u"image"_s},
                           {u"source"_s, QJsonObject{{u"type"_s, u"url"_s}, {u"url"_s, url}}}};
    }
    // Reached by a data URL without a comma, an empty address or another scheme; contentBlocks
    // then leaves the image out.
    return std::nullopt;
}

// Empty texts make no block, so a message with nothing to send gives an empty array and disappears
// in addBlocks instead of going out with empty content.
QJsonArray contentBlocks(const QJsonValue &content, BlockStyle style)
{
    QJsonArray blocks;
    if (content.isString()) {
        if (!content.toString().isEmpty())
            blocks.append(textBlock(content.toString(), style));
        return blocks;
    }
    const QJsonArray parts = content.toArray();
    for (const QJsonValue &value : parts) {
        const QJsonObject part = value.toObject();
        const QJsonValue type = part.value("type"_L1);
        if (type == "text"_L1) {
            const QString said = textOr(part.value("text"_L1));
            if (!said.isEmpty())
                blocks.append(textBlock(said, style));
        } else if (type == "image_url"_L1) {
            const QJsonValue image = part.value("image_url"_L1);
            // The address may come wrapped as {"url": ...} or as a bare text; anything else
            // becomes an empty address, which imageBlock rejects.
            const QString url = image.isObject() ? textOr(image.toObject().value("url"_L1)) : textOr(image);
            if (std::optional<QJsonObject> block = imageBlock(url, style))
                blocks.append(*block);
        }
    }
    return blocks;
}

// Goes through the messages once, in order, and leaves the merging to addBlocks. For example user,
// assistant with two calls, tool, tool, user becomes user, assistant, user, with both results and
// the closing text in the last message.
BlockMessages blockMessages(const QJsonValue &messages, BlockStyle style, bool keepTools, bool thinking,
                            const ProviderExtras *carried)
{
    QStringList systemTexts;
    QList<Turn> turns;
    const QJsonArray list = messages.toArray();
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            continue;
        const QJsonObject message = value.toObject();
        const QString role = textOr(message.value("role"_L1), u"user"_s);
        // These texts leave the conversation wherever they stand in it. They add no turn, so user
        // messages on either side of one are merged.
        if (role == "system"_L1 || role == "developer"_L1)
            systemTexts.append(text(message.value("content"_L1)));
        else if (role == "assistant"_L1)
            addBlocks(turns, u"assistant"_s, assistantBlocks(message, style, keepTools, thinking, carried));
        else if (role == "tool"_L1)
            addBlocks(turns, u"user"_s, QJsonArray{toolResultOf(message, style, keepTools)});
        else
            addBlocks(turns, u"user"_s, contentBlocks(message.value("content"_L1), style));
    }
    // Both forms want the conversation to open with the user.
    if (turns.isEmpty() || turns.first().role != "user"_L1)
        turns.prepend({u"user"_s, QJsonArray{textBlock(u"(The conversation so far.)"_s, style)}});

    // An empty QString equals a null one, so this removes both; left in, they would add stray
    // blank lines to the joined text.
    systemTexts.removeAll(QString());
    BlockMessages converted;
    converted.system = systemTexts.join("\n\n"_L1);
    for (const Turn &turn : std::as_const(turns))
        converted.messages.append(QJsonObject{{u"role"_s, turn.role}, {u"content"_s, turn.blocks}});
    return converted;
}

QJsonObject anthropicBody(const QJsonObject &body, bool stream, bool plain, const ProviderExtras &carried)
{
    const QJsonArray tools = toolObjects(body);
    const bool hasTools = !tools.isEmpty();
    // A tool_choice without tools means nothing. A forced tool and thinking are never sent together.
    const std::optional<QString> forced = hasTools ? forcedTool(body.value("tool_choice"_L1)) : std::nullopt;
    // Having a level also means that thinking is on. It controls both the thinking blocks put back
    // into the history and the thinking settings further down, so the two agree.
    const std::optional<QString> level = forced || plain ? std::nullopt : effort(body);
    const BlockMessages converted =
        blockMessages(body.value("messages"_L1), BlockStyle::Anthropic, hasTools, level.has_value(), &carried);

    // Anthropic requires max_tokens, so it is always set. This body starts from nothing: a member
    // of the incoming body that is not read in this function does not reach the provider.
    QJsonObject out{{u"model"_s, OwnKeys::nativeModel(textOr(body.value("model"_L1)), KeyProvider::Anthropic)},
                    {u"max_tokens"_s, maxOutputTokens},
                    {u"messages"_s, converted.messages}};
    if (!converted.system.isEmpty())
        out.insert(u"system"_s, converted.system);
    if (stream)
        out.insert(u"stream"_s, true);
    if (hasTools) {
        QJsonArray specs;
        for (const ToolSpec &tool : toolSpecs(tools)) {
            QJsonObject spec{{u"name"_s, tool.name}, {u"input_schema"_s, tool.parameters}};
            if (!tool.description.isEmpty())
                spec.insert(u"description"_s, tool.description);
            specs.append(spec);
        }
        out.insert(u"tools"_s, specs);
        out.insert(u"tool_choice"_s, forced ? QJsonObject{{u"type"_s, u"tool"_s}, {u"name"_s, *forced}}
                                            : QJsonObject{{u"type"_s, u"auto"_s}});
    }
    if (level) {
        out.insert(u"thinking"_s, QJsonObject{{u"type"_s, u"adaptive"_s}});
        out.insert(u"output_config"_s, QJsonObject{{u"effort"_s, anthropicEffort(*level)}});
    }
    return out;
}

// Takes neither a store nor an effort, so no thinking is sent back or asked for. Streaming has no
// member either, because Bedrock offers it as a separate operation.
QJsonObject bedrockBody(const QJsonObject &body)
{
    const QJsonArray tools = toolObjects(body);
    const bool hasTools = !tools.isEmpty();
    const BlockMessages converted = blockMessages(body.value("messages"_L1), BlockStyle::Bedrock, hasTools, false);

    QJsonObject out{{u"messages"_s, converted.messages}};
    if (!converted.system.isEmpty())
        out.insert(u"system"_s, QJsonArray{QJsonObject{{u"text"_s, converted.system}}});
    if (hasTools) {
        QJsonArray specs;
        // Converse does not take an empty description, so the tool's name fills in for a missing
        // one.
        for (const ToolSpec &tool : toolSpecs(tools)) {
            specs.append(QJsonObject{
                {u"toolSpec"_s,
                 QJsonObject{{u"name"_s, tool.name},
                             {u"description"_s, tool.description.isEmpty() ? tool.name : tool.description},
                             {u"inputSchema"_s, QJsonObject{{u"json"_s, tool.parameters}}}}}});
        }
        QJsonObject config{{u"tools"_s, specs}};
        // With no forced tool the member is left out, and Converse then lets the model choose.
        if (const std::optional<QString> forced = forcedTool(body.value("tool_choice"_L1)))
            config.insert(u"toolChoice"_s, QJsonObject{{u"tool"_s, QJsonObject{{u"name"_s, *forced}}}});
        out.insert(u"toolConfig"_s, config);
    }
    // Models of other vendors get no limit from here and keep their own default.
    if (OwnKeys::split(textOr(body.value("model"_L1))).vendor == "anthropic"_L1)
        out.insert(u"inferenceConfig"_s, QJsonObject{{u"maxTokens"_s, maxOutputTokens}});
    return out;
}

QJsonObject openAIBody(const QJsonObject &body, KeyProvider provider, bool stream, bool plain,
                       const ProviderExtras &carried)
{
    // Everything not named here (tools, tool_choice, ...) passes through as it came.
    QJsonObject out = body;
    out.insert(u"model"_s, OwnKeys::nativeModel(textOr(body.value("model"_L1)), provider));
    out.insert(u"stream"_s, stream);
    // Read before "reasoning" is removed from the copy. The member goes for all providers, and the
    // OpenRouter case puts it back from the untouched body.
    const std::optional<QString> level = effort(body);
    out.remove("reasoning"_L1);

    switch (provider) {
    case KeyProvider::OpenAI:
        if (level && !plain)
            out.insert(u"reasoning_effort"_s, openAIEffort(*level));
        break;
    case KeyProvider::Google:
        if (level && !plain)
            out.insert(u"reasoning_effort"_s, googleEffort(*level));
        break;
    case KeyProvider::DeepSeek:
        // The plain form says "disabled" outright, because leaving the member out would leave the
        // choice to the model's default. With neither plain nor a level, nothing is sent.
        if (plain) {
            out.insert(u"thinking"_s, QJsonObject{{u"type"_s, u"disabled"_s}});
        } else if (level) {
            out.insert(u"thinking"_s, QJsonObject{{u"type"_s, u"enabled"_s}});
            out.insert(u"reasoning_effort"_s, deepSeekEffort(*level));
        }
        break;
    case KeyProvider::OpenRouter:
        out.insert(u"usage"_s, QJsonObject{{u"include"_s, true}});
        if (!plain && body.contains("reasoning"_L1))
            out.insert(u"reasoning"_s, body.value("reasoning"_L1));
        break;
    // These two have builders of their own. Naming them instead of using a default lets the
    // compiler warn here when a provider is added.
    case KeyProvider::Anthropic:
    case KeyProvider::Bedrock:
        break;
    }
    // Without this a stream brings no token counts; OpenRouter is asked through its "usage" member
    // above. OpenAI refuses stream_options when streaming is off, hence the test of stream.
    if (stream && provider != KeyProvider::OpenRouter)
        out.insert(u"stream_options"_s, QJsonObject{{u"include_usage"_s, true}});

    QJsonArray messages;
    const QJsonArray given = body.value("messages"_L1).toArray();
    // Entries that are not objects stay in place unchanged, so the order and number of messages
    // are kept.
    for (const QJsonValue &message : given)
        messages.append(message.isObject() ? carried.carryBack(message.toObject(), provider) : message);
    out.insert(u"messages"_s, messages);
    return out;
}

} // namespace ProviderBodies
