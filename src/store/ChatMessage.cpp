/*
 * Converts a chat message to and from its stored JSON, and builds the content that a request
 * carries for it. Decoding insists on the id, role and content and falls back to defaults for the
 * rest. Request content is a plain string unless there are pictures the model can see, which turn
 * it into an array of parts.
 */
#include "store/ChatMessage.h"

#include "core/Json.h"
#include "core/Uuid.h"
#include "store/GeneratedImageStore.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

ChatMessage::ChatMessage(MessageRole role, QString content)
    : role(role)
    , content(std::move(content))
{
}

QJsonObject ChatMessage::toJson() const
{
    QJsonObject object{
        {u"id"_s, uuidText(id)},
        {u"role"_s, rawValue(role)},
        {u"content"_s, content},
        {u"attachments"_s, QJsonArray::fromStringList(attachments)},
        {u"isLocal"_s, isLocal},
    };
    // The optional fields are written only when set, so an absent key stands for no value.
    if (respondingModel)
        object.insert(u"respondingModel"_s, rawValue(*respondingModel));
    if (imageFilename)
        object.insert(u"imageFilename"_s, *imageFilename);
    if (videoFilename)
        object.insert(u"videoFilename"_s, *videoFilename);
    return object;
}

namespace {
// An array of strings, or none when the value is anything else (one non-string element included).
std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}
} // namespace

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader reader(value.toObject(), json::Mode::Lenient);
    ChatMessage message;
    message.id = reader.uuid(u"id");
    const QString role = reader.string(u"role");
    message.content = reader.string(u"content");
    // The required keys are checked together, before the role text is parsed.
    if (!reader.ok())
        return std::nullopt;
    const auto parsedRole = fromRaw<MessageRole>(role);
    if (!parsedRole)
        return std::nullopt;
    message.role = *parsedRole;
    // An unknown slug does not fail the message; it only leaves it without a responding model.
    if (const auto slug = reader.optString(u"respondingModel"))
        message.respondingModel = fromRaw<AIModel>(*slug);
    message.imageFilename = reader.optString(u"imageFilename");
    message.videoFilename = reader.optString(u"videoFilename");
    // One element that is not a string discards the whole list, not just that element.
    message.attachments = stringList(reader.source().value(u"attachments")).value_or(QStringList());
    message.isLocal = reader.optBoolean(u"isLocal").value_or(false);
    return message;
}

QJsonValue ChatMessage::apiContent(bool modelSeesImages) const
{
    if (attachments.isEmpty())
        return content;
    if (!modelSeesImages) {
        const QString note = attachments.size() == 1
            ? u"[The user attached a photo here, which this model cannot see.]"_s
            : u"[The user attached %1 photos here, which this model cannot see.]"_s.arg(attachments.size());
        // The text "Hi" with two photos becomes "Hi", a blank line, then the note saying 2 photos.
        return content.isEmpty() ? note : content + u"\n\n"_s + note;
    }
    QJsonArray parts;
    // Text goes before the pictures, and an empty text gets no part.
    if (!content.isEmpty())
        parts.append(QJsonObject{{u"type"_s, u"text"_s}, {u"text"_s, content}});
    for (const QString &name : attachments) {
        const auto bytes = GeneratedImageStore::read(name);
        // A picture that cannot be read is left out, and the rest of the message is still sent.
        if (!bytes)
            continue;
        const QString url = u"data:image/jpeg;base64,"_s + QString::fromLatin1(bytes->toBase64());
        parts.append(QJsonObject{{u"type"_s, u"image_url"_s}, {u"image_url"_s, QJsonObject{{u"url"_s, url}}}});
    }
    // Happens when the text is empty and no picture could be read; the result is then the empty
    // string, not an empty array.
    if (parts.isEmpty())
        return content;
    return parts;
}
