// The first steps of a sync round: the server deletes recorded here, then the server's changes
// since the last round, page by page into the store.
#include "sync/ChatSync.h"

#include "core/Async.h"
#include "platform/UserDefaults.h"
#include "sync/ChatStoreSync.h"
#include "sync/ChatSyncKeys.h"
#include "store/StoredConversation.h"
#include "sync/SyncRenames.h"
#include "sync/SyncWriter.h"

#include <QVariantMap>

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// At most this many change-list pages in one pull; the next round goes on from the cursor.
constexpr int maxPages = 20;
// Larger answers are decoded on the thread pool.
constexpr qsizetype backgroundBytes = 256 * 1024;
// Downloaded chats are written in one commit once they hold this many turns, and at each page's
// end; what comes down during a write goes with the next, up to the most one write takes, so a
// save of the window waits for at most that much.
constexpr qsizetype turnsPerSave = 500;
constexpr qsizetype mostTurnsPerWrite = 2500;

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

// What one pull collects: the conversations it changed and deleted, the chats downloaded but
// not yet written, and the write that runs.
struct ChatSync::Pulled {
    struct Download {
        // The id asked for, and the chat that came.
        QString id;
        SyncedChat chat;
        // The conversation the change-list entry named when the download began, if any.
        std::optional<QUuid> known;
        // The change-list page that named it; -1 for an entry that waited.
        int page = -1;
    };
    struct Write {
        QList<Download> downloads;
        QFuture<SyncWriter::Written> written;
        // The conversations the window saved and deleted while it ran.
        QSet<QUuid> savedHere;
        QSet<QUuid> deletedHere;
        QMetaObject::Connection watching;
    };
    QSet<QUuid> changed;
    QSet<QUuid> deleted;
    QList<Download> downloads;
    qsizetype downloadedTurns = 0;
    std::optional<Write> writing;
    // The page being read, and the cursors of pages read whole whose chats are still being written.
    int page = -1;
    QList<std::pair<int, qint64>> cursors;
    QString cursorKey;
};

QCoro::Task<> ChatSync::pull(QString account)
{
    QPointer<ChatSync> self(this);
    Pulled pulled;
    std::exception_ptr failure;
    try {
        // What a busy chat held back in an earlier round goes first.
        const QList<SyncedChatSummary> waiting = waitingSummaries(account);
        for (const SyncedChatSummary &summary : waiting) {
            auto handling = pullOne(summary, account, &pulled);
            co_await std::move(handling);
            if (!self)
                co_return;
        }
        startWrite(account, pulled);
        pulled.cursorKey = accountKey(ChatSyncKeys::cursor, account);
        qint64 since = m_defaults.integer(pulled.cursorKey).value_or(0);
        for (int page = 0; page < maxPages; ++page) {
            pulled.page = page;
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
            // Only a page written whole, and so on disk, moves the cursor: a round stopped in it,
            // or a power loss, reads it again. The next page is read meanwhile.
            pulled.cursors.append({page, list.cursor});
            startWrite(account, pulled);
            moveCursor(pulled);
            since = list.cursor;
            if (!list.more.value_or(false))
                break;
        }
        auto settling = settleWrites(account, &pulled, true);
        co_await std::move(settling);
        if (!self)
            co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !self)
        std::rethrow_exception(failure);
    if (failure) {
        try {
            // What came down before the failure is kept, unless sync was switched off meanwhile;
            // a write that runs is waited for either way.
            auto settling = settleWrites(account, &pulled, isEnabled());
            co_await std::move(settling);
        } catch (...) {
            // the first failure is the one the round reports
        }
        if (self)
            tellViewersApplied(pulled.changed, pulled.deleted);
        std::rethrow_exception(failure);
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
            // After the write that runs, which holds the store meanwhile; the chat as it is then.
            if (pulled->writing) {
                auto settling = settleWrites(account, pulled, false);
                co_await std::move(settling);
                if (!self)
                    co_return;
                const auto now = store().syncCandidate(summary.id);
                if (!now || now->id != local->id || isBusy(now->id) || !now->state.syncedAt
                    || summary.updatedAt < now->state.updatedAt || now->state.account != state.account)
                    co_return;
            }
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
    const auto applied = store().applyRemote(chat, account, pendingDeleteIDs(account), SyncRenames::lookup(m_renames));
    if (applied)
        settleRename(*applied, chat.title);
    return applied;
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
    pulled->downloads.append({std::move(id), std::move(chat), known, pulled->page});
    collectWrite(account, *pulled);
    // Written together, so that many small chats share one commit; what comes down while a write
    // runs goes with the next.
    if (pulled->downloadedTurns >= turnsPerSave)
        startWrite(account, *pulled);
}

void ChatSync::startWrite(const QString &account, Pulled &pulled)
{
    if (pulled.writing || pulled.downloads.isEmpty())
        return;
    Pulled::Write write;
    qsizetype turns = 0;
    qsizetype taken = 0;
    while (taken < pulled.downloads.size() && (taken == 0 || turns < mostTurnsPerWrite))
        turns += pulled.downloads[taken++].chat.messages.size() + 1;
    write.downloads = pulled.downloads.mid(0, taken);
    pulled.downloads.remove(0, taken);
    pulled.downloadedTurns -= turns;
    SyncWriter::Batch batch;
    batch.account = account;
    batch.deletedHere = pendingDeleteIDs(account);
    // Read when each chat is written: a rename saved before that is kept.
    batch.renamedHere = SyncRenames::lookup(m_renames);
    batch.chats.reserve(write.downloads.size());
    for (Pulled::Download &download : write.downloads) {
        // A chat that came under another id than asked is looked up by its own.
        const bool asked = download.chat.id == download.id;
        const auto named = asked ? download.known : std::nullopt;
        // Whether a run started in it since it was asked for; the store is read afresh when it is
        // written: the user may have deleted the chat during its download.
        for (const QUuid &id : {named.value_or(ChatSyncFormat::localUUID(download.chat.id)),
                                ChatSyncFormat::localUUID(download.chat.id)}) {
            if (isBusy(id))
                batch.busy.insert(id);
        }
        batch.chats.append({download.chat, named});
    }
    SyncWriter *onDisk = writer();
    if (!onDisk) {
        const auto outcomes = store().applyRemote(
            batch.chats, account, batch.deletedHere, [&batch](const QUuid &id) { return batch.busy.contains(id); },
            batch.renamedHere);
        write.written = QtFuture::makeReadyFuture(SyncWriter::Written{outcomes, std::nullopt});
        pulled.writing = std::move(write);
        finishWrite(account, pulled);
        return;
    }
    write.written = onDisk->write(std::move(batch));
    pulled.writing = std::move(write);
    // What the window saves meanwhile, read while the write holds the store, may miss what it
    // writes: looked at again once it is done.
    Pulled::Write *watched = &*pulled.writing;
    watched->watching = connect(&store().context(), &ModelContext::conversationsSaved, this,
                                [watched](const auto &inserted, const auto &updated, const auto &deleted) {
                                    for (const auto &row : inserted)
                                        watched->savedHere.insert(row->id());
                                    for (const auto &row : updated)
                                        watched->savedHere.insert(row->id());
                                    for (const auto &row : deleted)
                                        watched->deletedHere.insert(row->id());
                                });
}

void ChatSync::collectWrite(const QString &account, Pulled &pulled)
{
    if (pulled.writing && pulled.writing->written.isFinished())
        finishWrite(account, pulled);
}

QCoro::Task<> ChatSync::settleWrites(QString account, Pulled *pulled, bool writeRest)
{
    QPointer<ChatSync> self(this);
    while (pulled->writing || (writeRest && !pulled->downloads.isEmpty())) {
        if (!pulled->writing) {
            startWrite(account, *pulled);
            continue;
        }
        QFuture<SyncWriter::Written> written = pulled->writing->written;
        co_await written;
        if (!self)
            co_return;
        finishWrite(account, *pulled);
    }
}

void ChatSync::finishWrite(const QString &account, Pulled &pulled)
{
    disconnect(pulled.writing->watching);
    Pulled::Write write = std::move(*pulled.writing);
    pulled.writing.reset();
    const SyncWriter::Written written = write.written.result();
    if (written.failure)
        throw PersistenceError(*written.failure);
    // The window's context sees the new rows from now on.
    store().context().noteExternalChanges();
    const QList<Pulled::Download> &downloads = write.downloads;
    const auto &outcomes = written.outcomes;
    QSet<QUuid> changedHere;
    for (qsizetype i = 0; i < downloads.size(); ++i) {
        const SyncedChat &chat = downloads[i].chat;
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
        const auto &applied = outcomes[i].id;
        if (!applied)
            continue;
        if (write.deletedHere.contains(*applied)) {
            // Deleted here from a read made before the write, which may not have known it was
            // the server's: its delete goes up.
            deletedDuringRequest(chat.id, account);
            continue;
        }
        if (write.savedHere.contains(*applied))
            changedHere.insert(*applied);
        settleRename(*applied, chat.title);
        pulled.changed.insert(*applied);
    }
    store().keepAheadOfSync(changedHere);
    moveCursor(pulled);
}

void ChatSync::moveCursor(Pulled &pulled)
{
    // The first page with a chat not yet written holds back its cursor and those after it.
    int unwritten = std::numeric_limits<int>::max();
    for (const Pulled::Download &download : std::as_const(pulled.downloads))
        unwritten = std::min(unwritten, download.page);
    if (pulled.writing) {
        for (const Pulled::Download &download : std::as_const(pulled.writing->downloads))
            unwritten = std::min(unwritten, download.page);
    }
    while (!pulled.cursors.isEmpty() && pulled.cursors.constFirst().first < unwritten)
        m_defaults.set(pulled.cursorKey, pulled.cursors.takeFirst().second);
}
