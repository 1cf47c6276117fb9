/*
 * Converts local conversations to the form that is uploaded, and maps server chat ids to local
 * UUIDs. A draft's turns are filtered, shortened and then dropped from the front until the chat
 * fits the limits on count and bytes. Another function reports which turns that conversion left
 * out, so its size estimate has to stay in line with the conversion's rules. All functions work on
 * their arguments alone, which lets large drafts be converted on another thread.
 */
#include "sync/ChatSyncFormat.h"

#include "core/Async.h"
#include "core/Text.h"
#include "core/Uuid.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <numeric>

using namespace Qt::StringLiterals;

namespace {
bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

qint64 encodedSize(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

// Drafts with more text than this build their upload form on the thread pool.
constexpr qsizetype backgroundUnits = 100'000;
} // namespace

bool LocalTurn::isSyncedKind() const
{
    return !isLocalNote && (role == u"user"_s || role == u"assistant"_s) && !isBlank(text);
}

namespace ChatSyncFormat {

qint64 milliseconds(const QDateTime &date)
{
    return date.toMSecsSinceEpoch();
}

QDateTime date(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

// Accepts 8 to 64 ASCII letters, digits, underscores and hyphens. The ranges are spelled out
// because QChar's own letter tests would also admit non-ASCII letters.
bool isValidID(QStringView id)
{
    if (id.size() < 8 || id.size() > 64)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || u == u'_' || u == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

QUuid localUUID(const QString &remoteID)
{
    // An id that is itself a UUID is kept as it is; any other is hashed, so the same server id
    // gives the same local id each time.
    if (const auto uuid = parseUuid(remoteID))
        return *uuid;
    return hashedUUID(remoteID);
}

QUuid hashedUUID(const QString &remoteID)
{
    // The prefix is part of the hashed input: changing it would give known chats new local ids.
    QByteArray bytes = QCryptographicHash::hash((u"vantry-sync:"_s + remoteID).toUtf8(), QCryptographicHash::Sha256)
                           .left(16);
    // Stamps the UUID version (5) and, two bytes on, the RFC 4122 variant, keeping the other bits:
    // 0xAB becomes 0x5B here, and 0xFF becomes 0xBF there.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x50);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes);
}

bool isSyncable(const std::optional<QString> &kind, const QList<LocalTurn> &turns)
{
    // A recorded kind decides alone. Without one, a single local note or a media turn without text
    // rules the conversation out, while an empty list of turns passes.
    if (kind)
        return *kind == u"chat"_s;
    return std::none_of(turns.begin(), turns.end(),
                        [](const LocalTurn &turn) { return turn.isLocalNote || (turn.hasMedia && isBlank(turn.text)); });
}

QString prefix(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // Cutting at a grapheme boundary may return fewer units than the limit, but doesn't split an
    // emoji or a surrogate pair.
    return text.left(text::graphemeBoundaryAtOrBefore(text, limit));
}

qint64 size(const SyncedChat &chat)
{
    return chat.encoded().size();
}

std::optional<SyncedChat> chat(const ChatDraft &draft)
{
    if (!isValidID(draft.id))
        return std::nullopt;
    QList<SyncedMessage> messages;
    QSet<QString> keys;
    for (const LocalTurn &turn : draft.turns) {
        // When two turns share a key, the first one wins.
        if (!turn.travels() || keys.contains(turn.key))
            continue;
        keys.insert(turn.key);
        // One unit is reserved for the ellipsis, so the shortened text still fits maxTextUnits.
        QString text = turn.text.size() > maxTextUnits ? prefix(turn.text, maxTextUnits - 1) + u"…"_s : turn.text;
        messages.append(SyncedMessage{turn.key, turn.role, std::move(text), turn.at, turn.model});
    }
    if (messages.isEmpty())
        return std::nullopt;
    // Removes from the front, so the last maxMessages remain.
    if (messages.size() > maxMessages)
        messages.remove(0, messages.size() - maxMessages);

    SyncedChat chat;
    chat.id = draft.id;
    // A blank title is no title: the placeholder a window shows for it never goes up.
    chat.title = prefix(draft.title.trimmed(), maxTitleUnits);
    chat.source = draft.source;
    chat.createdAt = draft.createdAt;
    chat.updatedAt = draft.updatedAt;

    // Each message is encoded once: in compact JSON the chat is its frame with the messages
    // between commas, so cutting from the front only takes their sizes off the sum.
    const qint64 frame = size(chat);
    std::vector<qint64> sizes;
    sizes.reserve(std::size_t(messages.size()));
    for (const SyncedMessage &message : std::as_const(messages))
        sizes.push_back(encodedSize(message.toJson()));
    // n messages need n - 1 commas. A frame of 200 with messages of 50, 60 and 70 bytes gives 382;
    // dropping the first takes off 51 and leaves 331.
    qint64 total = std::accumulate(sizes.begin(), sizes.end(), frame) + qint64(sizes.size()) - 1;
    qsizetype first = 0;
    while (messages.size() - first >= 2 && total > maxBytes) {
        const qsizetype count = messages.size() - first;
        // Long chats shrink by a tenth per pass (250 messages lose 25), short ones by a single
        // message. The loop stops with at least one message left.
        const qsizetype drop = count < 10 ? 1 : count / 10;
        for (qsizetype i = first; i < first + drop; ++i)
            total -= sizes[std::size_t(i)] + 1;
        first += drop;
    }
    messages.remove(0, first);
    chat.messages = std::move(messages);
    // Measures the real encoding once more; a single message that is still too large means there
    // is no upload form.
    if (size(chat) > maxBytes)
        return std::nullopt;
    return chat;
}

QCoro::Task<std::optional<SyncedChat>> chatInBackground(ChatDraft draft)
{
    const qsizetype units = std::accumulate(draft.turns.cbegin(), draft.turns.cend(), qsizetype(0),
                                            [](qsizetype sum, const LocalTurn &turn) { return sum + turn.text.size(); });
    if (units <= backgroundUnits)
        co_return chat(draft);
    // The draft moves into the closure, so the worker owns its data; the units have to be counted
    // before this.
    auto work = [draft = std::move(draft)] { return chat(draft); };
    co_return co_await runOffMainThread(std::move(work));
}

// Returns the keys of travelling turns that chat() would drop. A turn whose text was merely
// shortened isn't among them.
QSet<QString> leftOutKeys(const ChatDraft &draft)
{
    QSet<QString> synced;
    qsizetype count = 0;
    // Every UTF-16 unit takes at most 6 bytes in JSON (an escape); each message adds its keys and
    // a time. Below that bound nothing is cut for size.
    qint64 bound = 200 + 6 * (draft.id.size() + std::min(draft.title.size(), maxTitleUnits) + draft.source.size());
    for (const LocalTurn &turn : draft.turns) {
        if (!turn.travels())
            continue;
        synced.insert(turn.key);
        ++count;
        bound += 100
            + 6 * (turn.key.size() + turn.role.size() + std::min(turn.text.size(), maxTextUnits)
                   + turn.model.value_or(QString()).size());
    }
    // The estimate can only err upwards: exceeding it costs a real conversion below, whereas
    // staying under it proves that nothing is dropped.
    if (count <= maxMessages && bound <= maxBytes)
        return {};
    const auto form = chat(draft);
    // Without an upload form nothing goes up, so every travelling key counts as left out.
    if (!form)
        return synced;
    for (const SyncedMessage &message : form->messages)
        synced.remove(message.id);
    return synced;
}

QString automaticTitle(const QList<SyncedMessage> &messages)
{
    const auto first = std::find_if(messages.begin(), messages.end(),
                                    [](const SyncedMessage &message) { return message.role == u"user"_s; });
    // Trimming comes before newlines turn into spaces, so a message of blank lines ends up empty
    // and gets the default title.
    QString title = first == messages.end() ? QString() : first->text.trimmed();
    title.replace(u'\n', u' ');
    if (title.isEmpty())
        return u"New Chat"_s;
    return text::truncated(title, 44, u"…"_s);
}

} // namespace ChatSyncFormat
