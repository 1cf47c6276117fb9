/*
 * Converts chat records between JSON and plain values. A decode() parses the body into an object,
 * fromJson() pulls the keys through a json::Reader, and elements() does the same for each nested
 * record. The reader gathers failures while the keys are read, so check() has to run before the
 * values are relied on; it turns a failure into a SyncFormatError. Encoding goes the other way
 * through toJson() and has no failure path.
 */
#include "sync/SyncedChat.h"

#include "core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

// The base is built before the member, so `reason` is still whole when the description is formed
// and is moved from only afterwards.
SyncFormatError::SyncFormatError(QString reason)
    : VantryError(u"The server's chat data could not be read ("_s + reason + u")."_s)
    , m_reason(std::move(reason))
{
}

namespace {
// A JSON Boolean, or an integer where non-zero means true; anything else reads as none.
std::optional<bool> flag(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    // 1 and -1 read as true, 0 as false.
    if (const auto number = json::toInteger(value))
        return *number != 0;
    return std::nullopt;
}

void check(const json::Reader &reader)
{
    if (!reader.ok())
        throw SyncFormatError(reader.error());
}

QJsonObject parsed(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    if (!object)
        throw SyncFormatError(u"not a JSON object"_s);
    return *object;
}

// Every element of `key` read as an object by `read`; the element's place goes into the reason.
template <typename T, typename Read>
QList<T> elements(const QJsonArray &array, const QString &key, Read read)
{
    QList<T> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject())
            throw SyncFormatError(u"%1[%2]: expected object"_s.arg(key).arg(i));
        try {
            list.append(read(element.toObject()));
        } catch (const SyncFormatError &error) {
            // The reason grows on the way up: "text: missing" from the element at index 3 of
            // "messages" is rethrown as "messages[3].text: missing".
            throw SyncFormatError(u"%1[%2].%3"_s.arg(key).arg(i).arg(error.reason()));
        }
    }
    return list;
}
} // namespace

QJsonObject SyncedMessage::toJson() const
{
    QJsonObject object{{u"id"_s, id}, {u"role"_s, role}, {u"text"_s, text}, {u"at"_s, at}};
    if (model)
        object.insert(u"model"_s, *model);
    return object;
}

SyncedMessage SyncedMessage::fromJson(const QJsonObject &object)
{
    json::Reader reader(object, json::Mode::Strict);
    SyncedMessage message;
    message.id = reader.string(u"id");
    message.role = reader.string(u"role");
    message.text = reader.string(u"text");
    message.at = reader.integer(u"at");
    message.model = reader.optString(u"model");
    check(reader);
    return message;
}

QJsonObject SyncedChat::toJson() const
{
    QJsonArray list;
    for (const SyncedMessage &message : messages)
        list.append(message.toJson());
    return QJsonObject{{u"id"_s, id},
                       {u"title"_s, title},
                       {u"source"_s, source},
                       {u"createdAt"_s, createdAt},
                       {u"updatedAt"_s, updatedAt},
                       {u"messages"_s, list}};
}

QByteArray SyncedChat::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

SyncedChat SyncedChat::fromJson(const QJsonObject &object)
{
    json::Reader reader(object, json::Mode::Lenient);
    SyncedChat chat;
    chat.id = reader.string(u"id");
    chat.updatedAt = reader.integer(u"updatedAt");
    // Only `id` and `updatedAt` can fail the chat through the reader. The optional keys are read
    // after this check, so trouble with them falls back to a default; moving the check below them
    // could change that.
    check(reader);
    chat.title = reader.optString(u"title").value_or(QString());
    chat.source = reader.optString(u"source").value_or(QString());
    // A chat updated at 500 without a creation time counts as created at 500.
    chat.createdAt = reader.optInteger(u"createdAt").value_or(chat.updatedAt);
    chat.deleted = flag(object.value(u"deleted"));
    const QJsonValue messages = object.value(u"messages");
    // An absent or null key leaves the list empty; a value of another type must throw, or a
    // damaged chat would look like one without messages.
    if (!messages.isUndefined() && !messages.isNull()) {
        if (!messages.isArray())
            throw SyncFormatError(u"messages: expected array"_s);
        chat.messages = elements<SyncedMessage>(messages.toArray(), u"messages"_s, SyncedMessage::fromJson);
    }
    return chat;
}

SyncedChat SyncedChat::decode(const QByteArray &body)
{
    return fromJson(parsed(body));
}

SyncedChatSummary SyncedChatSummary::fromJson(const QJsonObject &object)
{
    json::Reader reader(object, json::Mode::Lenient);
    SyncedChatSummary summary;
    summary.id = reader.string(u"id");
    summary.updatedAt = reader.integer(u"updatedAt");
    // As in a whole chat, the title and the deleted flag come after the check and cannot fail the
    // entry.
    check(reader);
    summary.title = reader.optString(u"title");
    // A flag that is missing or unreadable counts as not deleted.
    summary.deleted = flag(object.value(u"deleted")).value_or(false);
    return summary;
}

SyncedChatList SyncedChatList::decode(const QByteArray &body)
{
    json::Reader reader(parsed(body), json::Mode::Strict);
    SyncedChatList list;
    const QJsonArray chats = reader.array(u"chats");
    list.cursor = reader.integer(u"cursor");
    list.more = reader.optBoolean(u"more");
    // The page's own keys are checked before its entries are decoded, so a bad cursor is reported
    // ahead of a bad entry.
    check(reader);
    list.chats = elements<SyncedChatSummary>(chats, u"chats"_s, SyncedChatSummary::fromJson);
    return list;
}
