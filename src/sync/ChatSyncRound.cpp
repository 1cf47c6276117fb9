// The first steps of a sync round: the server deletes recorded here, then the server's changes
// since the last round, page by page into the store.
#include "sync/ChatSync.h"

#include "core/Async.h"
#include "platform/UserDefaults.h"
#include "sync/ChatStoreSync.h"
#include "sync/ChatSyncKeys.h"

#include <QVariantMap>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
// At most this many change-list pages in one pull; the next round goes on from the cursor.
constexpr int maxPages = 20;
// Larger answers are decoded on the thread pool.
constexpr qsizetype backgroundBytes = 256 * 1024;
// Downloaded chats are applied in one save once they hold this many turns, and at each page's end.
constexpr qsizetype turnsPerSave = 500;

template <typename T>
QCoro::Task<T> decoded(QByteArray body)
{
    if (body.size() < backgroundBytes)
        co_return T::decode(body);
    auto work = [body = std::move(body)] { return T::decode(body); };
    co_return co_await runOffMainThread(std::move(work));
}

bool settlesDelete(int status)
{
    return status == 200 || status == 404 || status == 409;
}
} // namespace

void ChatSync::removePendingDelete(const QString &account, const QString &id)
{
    const QString key = accountKey(ChatSyncKeys::pendingDeletes, account);
    QVariantMap deletes = m_defaults.value(key).toMap();
    deletes.remove(id);
    m_defaults.set(key, deletes);
    m_defaults.sync();
}

QCoro::Task<> ChatSync::sendDeletes(QString account)
{
    QPointer<ChatSync> self(this);
    const auto deletes = pendingDeletes(account);
    const QStringList ids = deletes.keys();
    for (const QString &id : ids) {
        throwIfTurnedOff();
        // An id that could not go into a path is never sent, so it cannot wait either.
        if (!ChatSyncFormat::isValidID(id)) {
            removePendingDelete(account, id);
            continue;
        }
        auto sending = ChatSyncAPI::send("DELETE", u"/chats/"_s + id + u"?updatedAt="_s + QString::number(deletes.value(id)),
                                         std::nullopt, account, m_server);
        const ChatSyncAPI::Response response = co_await std::move(sending);
        if (!self)
            co_return;
        throwIfTurnedOff();
        if (!settlesDelete(response.status))
            throw ChatSyncAPI::StatusFailure(response.status);
        removePendingDelete(account, id);
    }
}

QList<SyncedChatSummary> ChatSync::waitingSummaries(const QString &account) const
{
    QList<SyncedChatSummary> summaries;
    const QVariantMap stored = m_defaults.value(accountKey(ChatSyncKeys::waiting, account)).toMap();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        bool ok = false;
        const qint64 updatedAt = entry.value(u"updatedAt"_s).toLongLong(&ok);
        if (ok)
            summaries.append(SyncedChatSummary{it.key(), std::nullopt, updatedAt, entry.value(u"deleted"_s).toBool()});
    }
    return summaries;
}

void ChatSync::setWaiting(const QString &account, const SyncedChatSummary &summary, bool waits)
{
    const QString key = accountKey(ChatSyncKeys::waiting, account);
    QVariantMap stored = m_defaults.value(key).toMap();
    if (!waits && !stored.contains(summary.id))
        return;
    if (waits)
        stored.insert(summary.id, QVariantMap{{u"updatedAt"_s, summary.updatedAt}, {u"deleted"_s, summary.deleted}});
    else
        stored.remove(summary.id);
    if (stored.isEmpty())
        m_defaults.remove(key);
    else
        m_defaults.set(key, stored);
}

// What one pull collects: the conversations it changed and deleted, and the chats downloaded but
// not yet applied.
struct ChatSync::Pulled {
    struct Download {
        // The id asked for, and the chat that came.
        QString id;
        SyncedChat chat;
        // The conversation the change-list entry named when the download began, if any.
        std::optional<QUuid> known;
    };
    QSet<QUuid> changed;
    QSet<QUuid> deleted;
    QList<Download> downloads;
    qsizetype downloadedTurns = 0;
};

QCoro::Task<> ChatSync::pull(QString account)
{
    QPointer<ChatSync> self(this);
    Pulled pulled;
    try {
        // What a busy chat held back in an earlier round goes first.
        const QList<SyncedChatSummary> waiting = waitingSummaries(account);
        for (const SyncedChatSummary &summary : waiting) {
            auto handling = pullOne(summary, account, &pulled);
            co_await std::move(handling);
            if (!self)
                co_return;
        }
        applyDownloads(account, pulled);
        const QString cursorKey = accountKey(ChatSyncKeys::cursor, account);
        qint64 since = m_defaults.integer(cursorKey).value_or(0);
        for (int page = 0; page < maxPages; ++page) {
            throwIfTurnedOff();
            auto sending = ChatSyncAPI::send("GET", u"/chats?since="_s + QString::number(since), std::nullopt, account,
                                             m_server);
            const ChatSyncAPI::Response response = co_await std::move(sending);
            if (!self)
                co_return;
            throwIfTurnedOff();
            if (response.status != 200)
                throw ChatSyncAPI::StatusFailure(response.status);
            auto decoding = decoded<SyncedChatList>(response.body);
            const SyncedChatList list = co_await std::move(decoding);
            if (!self)
                co_return;
            for (const SyncedChatSummary &summary : list.chats) {
                auto handling = pullOne(summary, account, &pulled);
                co_await std::move(handling);
                if (!self)
                    co_return;
            }
            applyDownloads(account, pulled);
            // Only a page handled whole, and on disk, moves the cursor: a round stopped in it, or
            // a power loss, reads it again.
            auto flushing = store().context().flushed();
            co_await std::move(flushing);
            if (!self)
                co_return;
            m_defaults.set(cursorKey, list.cursor);
            since = list.cursor;
            if (!list.more.value_or(false))
                break;
        }
    } catch (...) {
        if (self) {
            // What came down before the failure is kept, unless sync was switched off meanwhile.
            if (isEnabled())
                applyDownloads(account, pulled);
            tellViewersApplied(pulled.changed, pulled.deleted);
        }
        throw;
    }
    tellViewersApplied(pulled.changed, pulled.deleted);
}

QCoro::Task<> ChatSync::pullOne(SyncedChatSummary summary, QString account, Pulled *pulled)
{
    if (!ChatSyncFormat::isValidID(summary.id))
        co_return;
    QPointer<ChatSync> self(this);
    const auto local = store().syncCandidate(summary.id);
    if (local && isBusy(local->id)) {
        setWaiting(account, summary, true);
        co_return;
    }
    // An entry that waited leaves once it is handled; one that is downloaded, only once the chat
    // has been applied, so a failed download is tried again.
    if (!local) {
        if (summary.deleted) {
            setWaiting(account, summary, false);
            co_return;
        }
        auto downloading = download(summary.id, account, std::nullopt, pulled);
        co_await std::move(downloading);
        co_return;
    }
    const LocalChatState &state = local->state;
    const bool theirs = state.account && *state.account != account;
    // Changed on both sides since this device's last sync: whichever clock is later, the merge
    // keeps the turns made here and the push sends both.
    const bool changedOnBothSides =
        state.syncedAt && summary.updatedAt > *state.syncedAt && state.updatedAt > *state.syncedAt;
    if (theirs || summary.deleted || (state.updatedAt >= summary.updatedAt && !changedOnBothSides)) {
        setWaiting(account, summary, false);
        // Only a copy that was on the server, unchanged here since it was deleted there.
        if (!theirs && summary.deleted && state.syncedAt && summary.updatedAt >= state.updatedAt) {
            store().deleteFromSync(local->id);
            pulled->deleted.insert(local->id);
        }
        co_return;
    }
    auto downloading = download(summary.id, account, local->id, pulled);
    co_await std::move(downloading);
}

std::optional<QUuid> ChatSync::apply(const SyncedChat &chat, const QString &account)
{
    return store().applyRemote(chat, account, pendingDeleteIDs(account));
}

QSet<QString> ChatSync::pendingDeleteIDs(const QString &account) const
{
    const auto deletes = pendingDeletes(account);
    QSet<QString> ids;
    for (auto it = deletes.cbegin(); it != deletes.cend(); ++it)
        ids.insert(it.key());
    return ids;
}

QCoro::Task<> ChatSync::download(QString id, QString account, std::optional<QUuid> known, Pulled *pulled)
{
    QPointer<ChatSync> self(this);
    throwIfTurnedOff();
    auto sending = ChatSyncAPI::send("GET", u"/chats/"_s + id, std::nullopt, account, m_server);
    const ChatSyncAPI::Response response = co_await std::move(sending);
    if (!self)
        co_return;
    throwIfTurnedOff();
    if (response.status == 404) {
        setWaiting(account, SyncedChatSummary{id, std::nullopt, 0, false}, false);
        co_return;
    }
    if (response.status != 200)
        throw ChatSyncAPI::StatusFailure(response.status);
    auto decoding = decoded<SyncedChat>(response.body);
    SyncedChat chat = co_await std::move(decoding);
    if (!self)
        co_return;
    pulled->downloadedTurns += chat.messages.size() + 1;
    pulled->downloads.append({std::move(id), std::move(chat), known});
    // Applied together, so that many small chats share one write to disk; few enough at once that
    // the window never waits long.
    if (pulled->downloadedTurns >= turnsPerSave)
        applyDownloads(account, *pulled);
}

void ChatSync::applyDownloads(const QString &account, Pulled &pulled)
{
    QList<Pulled::Download> downloads = std::exchange(pulled.downloads, {});
    pulled.downloadedTurns = 0;
    if (downloads.isEmpty())
        return;
    QList<ChatStore::RemoteChat> chats;
    chats.reserve(downloads.size());
    for (Pulled::Download &download : downloads) {
        // A chat that came under another id than asked is looked up by its own.
        const bool asked = download.chat.id == download.id;
        chats.append({std::move(download.chat), asked ? download.known : std::nullopt});
    }
    // The store is read afresh: the user may have deleted a chat during its download, or a run
    // may have started in it, which then waits for a later round.
    const auto outcomes =
        store().applyRemote(chats, account, pendingDeleteIDs(account), [this](const QUuid &id) { return isBusy(id); });
    for (qsizetype i = 0; i < chats.size(); ++i) {
        const SyncedChat &chat = chats[i].chat;
        const QString &id = downloads[i].id;
        if (outcomes[i].gone) {
            setWaiting(account, SyncedChatSummary{id, std::nullopt, 0, false}, false);
            if (!chat.deleted.value_or(false))
                deletedDuringRequest(id, account);
            continue;
        }
        if (outcomes[i].busy) {
            setWaiting(account, SyncedChatSummary{id, std::nullopt, chat.updatedAt, chat.deleted.value_or(false)},
                       true);
            continue;
        }
        setWaiting(account, SyncedChatSummary{id, std::nullopt, 0, false}, false);
        if (outcomes[i].id)
            pulled.changed.insert(*outcomes[i].id);
    }
}
