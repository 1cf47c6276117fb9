/*
 * Converts terminal conversations between JSON and TerminalChat values, and derives from their
 * turns the model history, the messages to show, the transcript and branches. Reading goes from
 * bytes to an object to single turns. A turn is read strictly and the conversation around it
 * leniently, yet one bad turn rejects the whole conversation. Roles stay plain text, so each
 * derived view decides for itself what to do with an unfamiliar one.
 */
#include "code/TerminalChat.h"

#include "code/TranscriptMarkdown.h"
#include "core/IsoDate.h"
#include "core/Json.h"
#include "core/Text.h"
#include "core/Uuid.h"

#include <QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const auto userRole = u"user"_s;
const auto assistantRole = u"assistant"_s;
const auto summaryRole = u"summary"_s;

// Counted in graphemes, so an emoji or an accented letter built from several code units counts as
// one.
constexpr qsizetype titleLimit = 60;

// A missing key arrives as an undefined value, which is no string, and so gives none just like
// unreadable text. Turn::fromJson treats that as an error, TerminalChat::fromJson fills in a
// substitute.
std::optional<QDateTime> dateValue(const QJsonValue &value)
{
    return value.isString() ? parseIsoDate(value.toString()) : std::nullopt;
}

// The space separators and the tab; line breaks stay.
bool isTitleSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}
} // namespace

QJsonObject TerminalChat::Turn::toJson() const
{
    QJsonObject object{{u"role"_s, role}, {u"content"_s, content}, {u"date"_s, isoDateText(date)}};
    if (model)
        object.insert(u"model"_s, *model);
    if (id)
        object.insert(u"id"_s, *id);
    return object;
}

std::optional<TerminalChat::Turn> TerminalChat::Turn::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader reader(value.toObject(), json::Mode::Strict);
    Turn turn;
    turn.role = reader.string(u"role");
    turn.content = reader.string(u"content");
    turn.model = reader.optString(u"model");
    turn.id = reader.optString(u"id");
    // The date is taken straight from the source object, so reader.ok() says nothing about it and
    // it needs its own test below.
    const auto date = dateValue(reader.source().value(u"date"));
    if (!reader.ok() || !date)
        return std::nullopt;
    turn.date = *date;
    return turn;
}

QDateTime TerminalChat::currentDate()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Dropping the milliseconds lets a conversation in memory compare equal to the same one read
    // back from its file.
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
}

QString TerminalChat::defaultTitle()
{
    return u"New conversation"_s;
}

QJsonObject TerminalChat::toJson() const
{
    QJsonArray turnArray;
    for (const Turn &turn : turns)
        turnArray.append(turn.toJson());
    QJsonObject object{
        {u"id"_s, uuidText(id)},
        {u"title"_s, title},
        {u"created"_s, isoDateText(created)},
        {u"updated"_s, isoDateText(updated)},
        {u"turns"_s, turnArray},
        {u"workspace"_s, workspace},
        {u"namedByUser"_s, namedByUser},
    };
    if (parentID)
        object.insert(u"parentID"_s, uuidText(*parentID));
    return object;
}

std::optional<TerminalChat> TerminalChat::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    json::Reader reader(object, json::Mode::Lenient);
    TerminalChat chat;
    chat.id = reader.uuid(u"id");
    chat.title = reader.optString(u"title").value_or(defaultTitle());
    chat.created = dateValue(object.value(u"created")).value_or(currentDate());
    // Has to come after "created", which is its fallback. A file with neither date gets one and
    // the same moment for both.
    chat.updated = dateValue(object.value(u"updated")).value_or(chat.created);
    chat.parentID = reader.optUuid(u"parentID");
    chat.workspace = reader.optString(u"workspace").value_or(QString());
    chat.namedByUser = reader.optBoolean(u"namedByUser").value_or(false);
    if (!reader.ok())
        return std::nullopt;

    const QJsonValue turnsValue = object.value(u"turns");
    // A missing or null "turns" is a conversation without turns. Any other type is refused, since
    // toArray() would silently make an empty list of it.
    if (turnsValue.isUndefined() || turnsValue.isNull())
        return chat;
    if (!turnsValue.isArray())
        return std::nullopt;
    const QJsonArray turnArray = turnsValue.toArray();
    for (const QJsonValue &element : turnArray) {
        auto turn = Turn::fromJson(element);
        // Skipping a bad turn would hand out a shortened conversation, and since a later write
        // replaces "turns" whole, the turn would then vanish from the file too.
        if (!turn)
            return std::nullopt;
        chat.turns.append(std::move(*turn));
    }
    return chat;
}

std::optional<TerminalChat> TerminalChat::fromJsonData(const QByteArray &data)
{
    const auto object = json::parseObject(data);
    return object ? fromJson(*object) : std::nullopt;
}

int TerminalChat::exchanges() const
{
    return int(std::count_if(turns.cbegin(), turns.cend(), [](const Turn &turn) { return turn.role == userRole; }));
}

QList<ChatMessage> TerminalChat::modelHistory() const
{
    QList<ChatMessage> messages;
    for (const Turn &turn : turns) {
        // The chain has no final else, so a turn with an unfamiliar role is dropped here, while
        // displayMessages still shows it. A summary goes to the model as a user message with a
        // line that introduces it.
        if (turn.role == userRole)
            messages.append(ChatMessage(MessageRole::User, turn.content));
        else if (turn.role == assistantRole)
            messages.append(ChatMessage(MessageRole::Assistant, turn.content));
        else if (turn.role == summaryRole)
            messages.append(ChatMessage(MessageRole::User, u"Summary of our conversation so far:\n\n"_s + turn.content));
    }
    return messages;
}

QList<ChatMessage> TerminalChat::displayMessages() const
{
    QList<ChatMessage> messages;
    for (const Turn &turn : turns) {
        if (turn.role == userRole) {
            messages.append(ChatMessage(MessageRole::User, turn.content));
        } else if (turn.role == summaryRole) {
            // Shown on the assistant's side, although modelHistory sends the same turn as the
            // user's.
            ChatMessage summary(MessageRole::Assistant, u"**Summary of earlier conversation**\n\n"_s + turn.content);
            summary.isLocal = true;
            messages.append(std::move(summary));
        } else {
            // Unfamiliar roles land here as well, which keeps the count of messages equal to the
            // count of turns.
            ChatMessage reply(MessageRole::Assistant, turn.content);
            if (turn.model)
                reply.respondingModel = fromRaw<AIModel>(*turn.model);
            messages.append(std::move(reply));
        }
    }
    return messages;
}

QString TerminalChat::markdown() const
{
    QList<TranscriptMarkdown::Turn> rows;
    rows.reserve(turns.size());
    for (const Turn &turn : turns)
        rows.append({turn.role, turn.content, turn.model});
    return TranscriptMarkdown::render(title, created, TranscriptMarkdown::abbreviatingHome(workspace), rows);
}

TerminalChat TerminalChat::branched(const std::optional<QString> &name) const
{
    // Copying first carries over the turns, the workspace and any field added later; the lines
    // below replace what must differ. The parent is this conversation itself, so a branch of a
    // branch names its direct parent, not the first ancestor.
    TerminalChat branch = *this;
    branch.id = QUuid::createUuid();
    branch.parentID = id;
    branch.created = currentDate();
    branch.updated = branch.created;
    branch.title = name.value_or(title + u" (branch)"_s);
    branch.namedByUser = name.has_value();
    return branch;
}

QString TerminalChat::makeTitle(const QString &text)
{
    // Skipping empty parts passes over leading line breaks: "\n\nHello\nmore" gives "Hello".
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    QString line = lines.isEmpty() ? text : lines.first();
    qsizetype start = 0;
    qsizetype end = line.size();
    // Both loops stop where start meets end, so a line of spaces alone leaves an empty range
    // instead of running past it.
    while (start < end && isTitleSpace(line.at(start)))
        ++start;
    while (end > start && isTitleSpace(line.at(end - 1)))
        --end;
    line = line.mid(start, end - start);
    // A line of 60 graphemes stays whole; one of 61 is cut to 57 plus the ellipsis, 58 in all.
    // Cutting by graphemes never splits a surrogate pair.
    if (text::graphemeCount(line) > titleLimit)
        return text::graphemePrefix(line, titleLimit - 3) + u'…';
    // A first line of only spaces and tabs is trimmed to nothing and ends as the default title.
    return line.isEmpty() ? defaultTitle() : line;
}
