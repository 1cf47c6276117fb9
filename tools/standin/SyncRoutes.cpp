// Chat sync: the chats of each account of the bearer token, with a change list whose cursor only
// grows, tombstones that keep their time, and the refusals the server gives.
#include "StandinServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;
using httpkit::RecordedRequest;

namespace {
// In bytes of the request body. Exactly 1,000,000 still passes; one more is refused with 413.
constexpr qsizetype maxBody = 1'000'000;

// A whole number of the query; none when absent or not a number.
std::optional<qint64> queryNumber(const RecordedRequest &request, const QString &name)
{
    bool ok = false;
    const qint64 value = QUrlQuery(request.query).queryItemValue(name).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Takes only JSON numbers without a fraction: 5.0 gives 5, while 1.5 differs from its integer
// reading and gives none, as do text and a missing value.
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
        return std::nullopt;
    return value.toInteger();
}
} // namespace

QHash<QString, QJsonObject> StandinServer::syncedChats(const QString &account) const
{
    QHash<QString, QJsonObject> chats;
    // value() returns a copy and adds no entry for an unknown account, which simply gives an empty
    // result.
    const auto &entries = m_syncedChats.value(account);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        chats.insert(it.key(), it->chat);
    return chats;
}

// Skips the size, time and limit checks of syncPut() and overwrites a chat with the same id. It
// still takes a new sequence number, so clients find the chat in their next change list.
void StandinServer::seedSyncedChat(const QString &account, const QJsonObject &chat)
{
    SyncEntry &entry = m_syncedChats[account][chat.value(u"id"_s).toString()];
    entry.chat = chat;
    entry.updatedAt = chat.value(u"updatedAt"_s).toInteger();
    entry.deleted = false;
    entry.sequence = ++m_syncSequence;
}

StandinServer::Answer StandinServer::chatSync(const RecordedRequest &request)
{
    if (auto refused = checkSigned(request))
        return *refused;
    const auto claims = m_jwt.verify(QString::fromLatin1(request.header("Authorization").mid(7)));
    // The token's "sub" chooses the account, so a request reaches only the chats of its own user.
    // The first request of an account creates its empty map.
    const QString account = claims->value(u"sub"_s).toString();
    QHash<QString, SyncEntry> &chats = m_syncedChats[account];
    const QByteArray &method = request.method;
    if (request.path == u"/chats"_s) {
        if (method == "GET")
            return syncList(chats, request);
        if (method == "DELETE") {
            // One time is used for all chats. Existing tombstones are passed over, so they keep
            // their time and sequence and are not listed again as changes.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            for (auto it = chats.begin(); it != chats.end(); ++it) {
                if (!it->deleted)
                    tombstone(*it, it.key(), now);
            }
            return json(200, {{u"ok"_s, true}});
        }
        return error(405, u"Not a method of /chats."_s);
    }
    // The 7 is the length of "/chats/". What follows has to be a single non-empty segment.
    const QString id = request.path.mid(7);
    if (id.isEmpty() || id.contains(u'/'))
        return error(404, u"No such chat."_s);
    // A deleted chat is still found here and answers 200 with its tombstone; 404 means the id was
    // never stored.
    if (method == "GET") {
        const auto found = chats.constFind(id);
        if (found == chats.cend())
            return error(404, u"No such chat."_s);
        return json(200, found->chat);
    }
    if (method == "PUT")
        return syncPut(chats, id, request);
    if (method == "DELETE")
        return syncDelete(chats, id, request);
    return error(405, u"Not a method of a chat."_s);
}

// Pages through changes by sequence number. With entries at 3, 5 and 9, a page size of 1 and
// since=3, the reply lists 5 with cursor 5 and "more" true; asking again with since=5 lists 9 and
// "more" is false.
StandinServer::Answer StandinServer::syncList(QHash<QString, SyncEntry> &chats, const RecordedRequest &request) const
{
    const qint64 since = queryNumber(request, u"since"_s).value_or(0);
    QList<std::pair<QString, const SyncEntry *>> changed;
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        if (it->sequence > since)
            changed.append({it.key(), &*it});
    }
    // A QHash has no useful order. Cutting an unsorted list into pages could move the cursor past
    // changes that were not sent yet.
    std::sort(changed.begin(), changed.end(), [](const auto &a, const auto &b) { return a.second->sequence < b.second->sequence; });
    // A page holds at least one entry; with none, the cursor would stand still while "more" stayed
    // true.
    const qsizetype count = std::min<qsizetype>(changed.size(), std::max(m_options.syncPageSize, 1));
    QJsonArray list;
    // An empty page hands the caller's own cursor back.
    qint64 cursor = since;
    for (qsizetype i = 0; i < count; ++i) {
        const auto &[id, entry] = changed[i];
        QJsonObject summary{{u"id"_s, id}, {u"updatedAt"_s, entry->updatedAt}, {u"deleted"_s, entry->deleted}};
        if (!entry->deleted)
            summary.insert(u"title"_s, entry->chat.value(u"title"_s));
        list.append(summary);
        cursor = entry->sequence;
    }
    return json(200, {{u"chats"_s, list}, {u"cursor"_s, cursor}, {u"more"_s, changed.size() > count}});
}

StandinServer::Answer StandinServer::syncPut(QHash<QString, SyncEntry> &chats, const QString &id,
                                             const RecordedRequest &request)
{
    if (request.body.size() > maxBody)
        return error(413, u"The chat is too large."_s);
    const QJsonObject chat = request.json().object();
    const auto updatedAt = integer(chat.value(u"updatedAt"_s));
    if (chat.value(u"id"_s).toString() != id || !updatedAt || !chat.value(u"messages"_s).isArray())
        return error(400, u"Not a chat."_s);
    const auto found = chats.find(id);
    // Equal times are accepted, so the same upload can be repeated: against a stored 200, an
    // upload of 200 passes and 199 is refused. Tombstones are compared too, so a stale copy cannot
    // bring a deleted chat back.
    if (found != chats.end() && found->updatedAt > *updatedAt) {
        return json(409, {{u"error"_s, QJsonObject{{u"code"_s, u"newer_on_server"_s},
                                                    {u"message"_s, u"The server has a newer copy."_s}}}});
    }
    // A tombstone counts as new because it is not among the live chats. With a limit of 2 and two
    // live chats, either can be updated, but a third or a revived one is refused.
    const bool isNew = found == chats.end() || found->deleted;
    const auto live = std::count_if(chats.cbegin(), chats.cend(), [](const SyncEntry &entry) { return !entry.deleted; });
    if (isNew && m_options.syncChatLimit > 0 && live >= m_options.syncChatLimit) {
        return json(409, {{u"error"_s, QJsonObject{{u"code"_s, u"too_many_chats"_s},
                                                    {u"message"_s, u"You have reached the limit of synced chats."_s}}}});
    }
    // Comes after all refusals, since operator[] inserts the entry when it is missing.
    SyncEntry &entry = chats[id];
    entry.chat = chat;
    // Keeps a client's own "deleted" key from making a live chat look like a tombstone when it is
    // read back.
    entry.chat.remove(u"deleted"_s);
    entry.updatedAt = *updatedAt;
    entry.deleted = false;
    entry.sequence = ++m_syncSequence;
    return json(200, {{u"ok"_s, true}});
}

StandinServer::Answer StandinServer::syncDelete(QHash<QString, SyncEntry> &chats, const QString &id,
                                                const RecordedRequest &request)
{
    const auto updatedAt = queryNumber(request, u"updatedAt"_s);
    if (!updatedAt)
        return error(400, u"A delete names the time it was made."_s);
    const auto found = chats.find(id);
    if (found == chats.end())
        return error(404, u"No such chat."_s);
    // Repeating a delete succeeds but changes nothing, so the first tombstone's time and sequence
    // stay.
    if (found->deleted)
        return json(200, {{u"ok"_s, true}});
    // The later change wins: a chat stored at 300 survives a delete made at 200, while a delete at
    // 300 goes through.
    if (found->updatedAt > *updatedAt) {
        return json(409, {{u"error"_s, QJsonObject{{u"code"_s, u"newer_on_server"_s},
                                                    {u"message"_s, u"The chat changed after it was deleted."_s}}}});
    }
    tombstone(*found, id, *updatedAt);
    return json(200, {{u"ok"_s, true}});
}

// Drops the content but leaves the entry in the map, so other clients can learn of the deletion.
// The fresh sequence number puts it beyond the cursors they already hold.
void StandinServer::tombstone(SyncEntry &entry, const QString &id, qint64 updatedAt)
{
    entry.chat = QJsonObject{{u"id"_s, id}, {u"updatedAt"_s, updatedAt}, {u"deleted"_s, true}};
    entry.updatedAt = updatedAt;
    entry.deleted = true;
    entry.sequence = ++m_syncSequence;
}
