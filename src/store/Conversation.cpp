/*
 * Turns chats and their nested records into JSON and back. Reading a record goes through a strict
 * json::Reader that remembers failures, so the fields are read in a row and a single ok() at the
 * end decides. A nested plan or summary has its own reader, and nested() carries its failure over
 * to the outer one. An unreadable message or list element ends the whole read.
 */
#include "store/Conversation.h"

#include "core/IsoDate.h"
#include "core/Json.h"
#include "core/Uuid.h"

using namespace Qt::StringLiterals;

QJsonObject PendingPlan::toJson() const
{
    return {{u"request"_s, request}, {u"plan"_s, plan}};
}

std::optional<PendingPlan> PendingPlan::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader reader(value.toObject(), json::Mode::Strict);
    PendingPlan plan{reader.string(u"request"), reader.string(u"plan")};
    // Both fields were read before this check, so after a failure plan may be only partly filled
    // and is dropped.
    return reader.ok() ? std::optional(plan) : std::nullopt;
}

QJsonObject ContextSummary::toJson() const
{
    return {{u"text"_s, text}, {u"through"_s, uuidText(through)}};
}

std::optional<ContextSummary> ContextSummary::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader reader(value.toObject(), json::Mode::Strict);
    ContextSummary summary{reader.string(u"text"), reader.uuid(u"through")};
    return reader.ok() ? std::optional(summary) : std::nullopt;
}

QJsonObject Conversation::toJson() const
{
    QJsonArray messageArray;
    for (const ChatMessage &message : messages)
        messageArray.append(message.toJson());
    QJsonObject object{
        {u"id"_s, uuidText(id)},
        {u"title"_s, title},
        {u"messages"_s, messageArray},
        {u"createdAt"_s, isoDateText(createdAt)},
        {u"updatedAt"_s, isoDateText(updatedAt)},
    };
    if (pendingPlan)
        object.insert(u"pendingPlan"_s, pendingPlan->toJson());
    if (customTitle)
        object.insert(u"customTitle"_s, *customTitle);
    if (contextSummary)
        object.insert(u"contextSummary"_s, contextSummary->toJson());
    return object;
}

namespace {
// A nested optional record: absent for a missing key or null, a failure of the whole conversation
// for anything that does not decode.
template <typename T>
std::optional<T> nested(json::Reader &reader, QStringView key)
{
    const auto object = reader.optObject(key);
    if (!object)
        return std::nullopt;
    auto decoded = T::fromJson(*object);
    // Without this the chat would load as if it had no plan or summary.
    if (!decoded)
        reader.fail(key.toString() + u": not readable"_s);
    return decoded;
}

QDateTime date(json::Reader &reader, QStringView key)
{
    const QString text = reader.string(key);
    // ok() covers the whole record, so a failure in an earlier field also ends here, and a missing
    // text is not reported a second time as a bad date.
    if (!reader.ok())
        return {};
    const auto parsed = parseIsoDate(text);
    if (!parsed)
        reader.fail(key.toString() + u": expected a date"_s);
    return parsed.value_or(QDateTime());
}
} // namespace

std::optional<Conversation> Conversation::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader reader(value.toObject(), json::Mode::Strict);
    // The defaults, a random id and the current time, never get out: the reads below replace them
    // or the record fails.
    Conversation conversation;
    conversation.id = reader.uuid(u"id");
    conversation.title = reader.string(u"title");
    const QJsonArray messageArray = reader.array(u"messages");
    conversation.createdAt = date(reader, u"createdAt");
    conversation.updatedAt = date(reader, u"updatedAt");
    conversation.pendingPlan = nested<PendingPlan>(reader, u"pendingPlan");
    conversation.customTitle = reader.optString(u"customTitle");
    conversation.contextSummary = nested<ContextSummary>(reader, u"contextSummary");
    // Checked before the messages are decoded, so a broken record costs no work on a long chat.
    if (!reader.ok())
        return std::nullopt;
    conversation.messages.reserve(messageArray.size());
    for (const QJsonValue &element : messageArray) {
        auto message = ChatMessage::fromJson(element);
        if (!message)
            return std::nullopt;
        conversation.messages.append(std::move(*message));
    }
    return conversation;
}

std::optional<QList<Conversation>> Conversation::listFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<Conversation> list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        auto conversation = fromJson(element);
        // An empty array gives an empty list; nullopt means it was no array or held a bad element,
        // and the chats decoded so far are dropped.
        if (!conversation)
            return std::nullopt;
        list.append(std::move(*conversation));
    }
    return list;
}
