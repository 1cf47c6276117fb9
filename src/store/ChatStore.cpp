/*
 * Keeps chats in the local database, turning conversation values into stored rows and back, and
 * takes over an old JSON history file. save(), append() and remove() follow one path: take the
 * write lock, read the rows to build on, change objects in the context, save with retries, then
 * tell chat sync. The lock has to come before the read, because new positions and the set of
 * stored ids are worked out from what was read. Deletion tells sync first and queues media names
 * in m_pendingDeletions, which finishDeletions() empties when the context reports a save. Database
 * errors end here as log lines or empty results.
 */
#include "store/ChatStore.h"

#include "account/GoogleOAuth.h"
#include "core/Log.h"
#include "core/Uuid.h"
#include "platform/AppPaths.h"
#include "store/GeneratedImageStore.h"
#include "store/PersistenceController.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"
#include "store/ChatChangeListener.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr auto chatStoreTag = u"ChatStore";
// A user's write waits for the write lock this many busy timeouts (a minute by default): longer
// than chat sync's writer holds it on a slow disk.
constexpr int lockAttempts = 12;
// How often a user's save that failed is tried again.
constexpr int retryMilliseconds = 1000;

// The files of the media folder that a message names.
QStringList mediaFilenames(const ChatMessage &message)
{
    QStringList names;
    if (message.imageFilename)
        names.append(*message.imageFilename);
    if (message.videoFilename)
        names.append(*message.videoFilename);
    names.append(message.attachments);
    return names;
}
} // namespace

// The order of the steps matters: the import at the end of the setup writes through m_context, so
// the context must be chosen first. The persistence is looked up even when a context is passed in,
// because its signal about outside changes is what drives onRemoteChange.
ChatStore::ChatStore(ModelContext *context, bool reportsChanges, ChatStoreServices services, QObject *parent)
    : QObject(parent)
    , m_reportsChanges(reportsChanges)
{
    PersistenceController &persistence = services.persistence ? *services.persistence : PersistenceController::shared();
    m_context = context ? context : &persistence.container().mainContext();
    // Only a store that reports changes talks to the sign-in and to chat sync.
    if (m_reportsChanges) {
        m_auth = services.auth ? services.auth : &GoogleOAuth::shared();
        // Has no shared fallback, unlike the sign-in: with no listener given it stays null, and
        // each use checks for that.
        m_sync = services.sync;
    }
    connect(m_context, &ModelContext::didSave, this, &ChatStore::finishDeletions);
    importLegacyHistoryIfNeeded();
    // The callback is looked up when the signal arrives, so the owner may set onRemoteChange after
    // construction or leave it empty.
    m_remoteObserver = connect(&persistence, &PersistenceController::storeDidChangeExternally, this, [this] {
        if (onRemoteChange)
            onRemoteChange();
    });
}

// m_reportsChanges, m_auth and m_sync keep their defaults here, which turns tellSync() and
// signedInAccount() into no-ops. The didSave connection is still needed: without it the media of
// deleted chats would wait in m_pendingDeletions and not be removed.
ChatStore::ChatStore(ModelContext &ownContext, QObject *parent)
    : QObject(parent)
    , m_context(&ownContext)
{
    connect(m_context, &ModelContext::didSave, this, &ChatStore::finishDeletions);
}

ChatStore::~ChatStore() = default;

std::optional<QString> ChatStore::signedInAccount() const
{
    if (!m_auth || !m_auth->session())
        return std::nullopt;
    return m_auth->session()->userID;
}

void ChatStore::tellSync(const QUuid &id)
{
    if (m_reportsChanges && m_sync)
        m_sync->localChange(id);
}

// A failed fetch gives the same empty list as an unknown id, so callers cannot tell the two apart.
// Callers that need one row take the first; deletions loop over them all.
QList<std::shared_ptr<StoredConversation>> ChatStore::fetchConversations(const QUuid &id)
{
    FetchDescriptor descriptor;
    descriptor.predicate = {{StoredConversation::Id, FetchCondition::Equal, storevalue::fromUuid(id)}};
    try {
        return m_context->fetch<StoredConversation>(descriptor);
    } catch (const PersistenceError &) {
        return {};
    }
}

// Each try that returns false has used up one busy timeout, so twelve of them at 5 seconds make
// the minute named above. An error from the database ends the wait at once. The callers here
// ignore the result and always pair the call with a scope guard that releases the lock, on early
// returns too.
bool ChatStore::lockForUserWrite()
{
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        try {
            if (m_context->tryLockForSave())
                return true;
        } catch (const PersistenceError &error) {
            logLine(chatStoreTag, u"could not lock the store: "_s + error.errorDescription(), LogLevel::Warning);
            return false;
        }
        // Logged on the first miss only, so a long wait leaves two lines in the log and not one
        // per try.
        if (attempt == 0)
            logLine(chatStoreTag, u"waiting for another write of the store"_s, LogLevel::Warning);
    }
    logLine(chatStoreTag, u"the store stayed locked; the change is saved once it is free"_s, LogLevel::Warning);
    return false;
}

// All failed writes share one timer, since a single save of the context covers everything pending
// in it.
void ChatStore::saveUserWrite()
{
    if (saveContext())
        return;
    if (!m_retrySave) {
        m_retrySave = new QTimer(this);
        m_retrySave->setInterval(retryMilliseconds);
        connect(m_retrySave, &QTimer::timeout, this, [this] {
            // Another save may have taken the pending changes along in the meantime; then there is
            // nothing left to write and the timer stops without saving.
            if (!m_context->hasChanges() || saveContext())
                m_retrySave->stop();
        });
    }
    logLine(chatStoreTag, u"the change stays pending and is saved again shortly"_s, LogLevel::Warning);
    // Starting a timer that already runs begins its interval again, so a second failure pushes the
    // next try back to a full second from now.
    m_retrySave->start();
}

bool ChatStore::saveContext(ModelContext::Flush flush)
{
    try {
        m_context->save(flush);
        return true;
    } catch (const PersistenceError &error) {
        logLine(chatStoreTag, u"save failed: "_s + error.errorDescription(), LogLevel::Warning);
        return false;
    }
}

void ChatStore::readFailed(const PersistenceError &error)
{
    logLine(chatStoreTag, u"read failed: "_s + error.errorDescription(), LogLevel::Warning);
}

QList<ChatStore::Summary> ChatStore::recent(qsizetype limit)
{
    Q_ASSERT(limit >= 0);
    // The assertion is gone in release builds, so a negative limit is also raised to zero here.
    limit = std::max<qsizetype>(limit, 0);
    FetchDescriptor newest;
    newest.sortBy = {{StoredConversation::UpdatedAt, false}};
    // Rows can share an id, and repeats are dropped after the fetch, so twice as many are asked
    // for. With a limit of 10, 20 rows are read, and up to 10 repeats still leave 10 different
    // chats; more repeats than that give a shorter list.
    newest.limit = limit * 2;
    QList<Summary> summaries;
    try {
        const auto &entity = StoredConversation::entityDescription();
        // Values read straight from the table would miss conversations changed or added in the
        // context but not saved yet, so such a context is listed through its objects.
        if (m_context->hasChanges(entity))
            return recentOfObjects(newest, limit);
        // Only stored rows: their listed columns alone, no object per row.
        const FetchedValues rows =
            m_context->fetchValues(entity, newest, {StoredConversation::Id, StoredConversation::Title, StoredConversation::UpdatedAt});
        // Grows in step with summaries: keys[i] is the database key of the row behind
        // summaries[i], which lets the counts below be matched by index.
        QList<qint64> keys;
        QSet<QUuid> seen;
        seen.reserve(std::min(rows.size(), limit));
        summaries.reserve(std::min(rows.size(), limit));
        for (qsizetype i = 0; i < rows.size() && summaries.size() < limit; ++i) {
            const QUuid id = storevalue::toUuid(rows.at(i, 0));
            // The rows come newest first, so the one kept for a repeated id is the most recently
            // updated.
            if (seen.contains(id))
                continue;
            seen.insert(id);
            summaries.append({id, rows.at(i, 1).toString(), storevalue::toDate(rows.at(i, 2)), 0});
            keys.append(*rows.keys[i]);
        }
        // One call counts for all listed chats, and only after repeats are dropped, so no skipped
        // row is counted.
        const QList<qsizetype> counts = m_context->countMessagesNotLocalNotes(keys);
        for (qsizetype i = 0; i < summaries.size(); ++i)
            summaries[i].messageCount = counts[i];
    } catch (const PersistenceError &error) {
        readFailed(error);
        return {};
    }
    return summaries;
}

// Has no catch of its own: a database error passes up to the one in recent(), which logs it and
// returns an empty list.
QList<ChatStore::Summary> ChatStore::recentOfObjects(const FetchDescriptor &newest, qsizetype limit)
{
    const auto rows = m_context->fetch<StoredConversation>(newest);
    QList<std::shared_ptr<StoredConversation>> listed;
    QSet<QUuid> seen;
    for (const auto &row : rows) {
        if (listed.size() == limit)
            break;
        const QUuid id = row->id();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        listed.append(row);
    }
    const QList<qsizetype> counts = m_context->countMessagesNotLocalNotes(listed);
    QList<Summary> summaries;
    summaries.reserve(listed.size());
    for (qsizetype i = 0; i < listed.size(); ++i)
        summaries.append({listed[i]->id(), listed[i]->title(), listed[i]->updatedAt(), counts[i]});
    return summaries;
}

// The messages are read before the other fields, and a failure among them gives no conversation at
// all rather than one with part of its messages, which a caller could take for the whole chat.
std::optional<Conversation> ChatStore::conversation(const QUuid &id)
{
    const auto rows = fetchConversations(id);
    if (rows.isEmpty())
        return std::nullopt;
    const auto &row = rows.constFirst();
    Conversation conversation;
    try {
        const auto messages = row->orderedMessages();
        conversation.messages.reserve(messages.size());
        for (const auto &message : messages)
            conversation.messages.append(message->snapshot());
    } catch (const PersistenceError &error) {
        readFailed(error);
        return std::nullopt;
    }
    conversation.id = row->id();
    conversation.title = row->title();
    conversation.createdAt = row->createdAt();
    conversation.updatedAt = row->updatedAt();
    conversation.pendingPlan = row->pendingPlan();
    conversation.customTitle = row->customTitle();
    conversation.contextSummary = row->contextSummary();
    return conversation;
}

// Compares field by field and writes only the differences. Messages are matched by id alone: one
// already stored is not rewritten even if its text differs, and a stored one absent from the value
// stays. The kind is used only when the row is created.
void ChatStore::save(const Conversation &conversation, std::optional<ChatKind> kind)
{
    lockForUserWrite();
    const auto unlock = qScopeGuard([this] { m_context->releaseSaveLock(); });
    const auto rows = fetchConversations(conversation.id);
    std::shared_ptr<StoredConversation> row;
    // The stored messages are read before anything changes: when they cannot be read, nothing is
    // written rather than every message stored a second time.
    QSet<QUuid> stored;
    // New messages go after the highest stored one, as append() puts them.
    qint64 next = 0;
    if (!rows.isEmpty()) {
        row = rows.constFirst();
        try {
            const auto messages = row->messages();
            for (const auto &message : messages)
                stored.insert(message->id());
            if (const auto highest = row->highestPosition())
                next = *highest + 1;
        } catch (const PersistenceError &error) {
            readFailed(error);
            return;
        }
    } else {
        // A new row is no change by itself: it waits in the context until there is something to save.
        row = std::make_shared<StoredConversation>(conversation.id, conversation.title, conversation.createdAt,
                                                   QDateTime::currentDateTimeUtc());
        // The row was built with the conversation's title, so the title comparison below finds no
        // change for it; a new chat without messages, plan, summary or custom title reaches the
        // early return unsaved.
        row->setKindRaw(kind ? std::optional(rawValue(*kind)) : std::nullopt);
        if (m_reportsChanges)
            row->setSyncAccount(signedInAccount());
        m_context->insert(row);
    }

    bool changed = false;
    // Taken before setTitle() overwrites it, since the rename report further down needs the old
    // title.
    const QString titleBefore = row->title();
    if (row->title() != conversation.title) {
        row->setTitle(conversation.title);
        changed = true;
    }
    if (row->pendingPlan() != conversation.pendingPlan) {
        row->setPendingPlan(conversation.pendingPlan);
        changed = true;
    }
    // The title as it was, for chat sync to tell a rename here from one on the server.
    std::optional<QString> renamedFrom;
    if (row->customTitle() != conversation.customTitle) {
        // A row created in this call had no earlier title, so there is no rename to report.
        if (!rows.isEmpty())
            renamedFrom = titleBefore;
        row->setCustomTitle(conversation.customTitle);
        changed = true;
    }
    if (row->contextSummary() != conversation.contextSummary) {
        row->setContextSummary(conversation.contextSummary);
        changed = true;
    }

    QList<std::shared_ptr<StoredMessage>> added;
    for (qsizetype index = 0; index < conversation.messages.size(); ++index) {
        const ChatMessage &message = conversation.messages[index];
        // A late save of a chat whose deletion is still waiting keeps the files it names.
        keepMedia(message);
        if (stored.contains(message.id))
            continue;
        // Takes the larger of the list index and the next free position, so order holds even with
        // gaps. If the highest stored position is 7, next is 8, and new messages at indexes 3 and
        // 4 get 8 and 9. If nothing is stored, next is 0 and positions equal indexes.
        auto inserted = std::make_shared<StoredMessage>(message, std::max<qint64>(index, next));
        next = std::max<qint64>(index, next) + 1;
        m_context->insert(inserted);
        inserted->setConversation(row);
        added.append(inserted);
        changed = true;
    }

    // Leaves the change time alone when nothing differs, so saving an unchanged chat does not move
    // it up the recent list.
    if (!changed)
        return;
    row->setUpdatedAt(QDateTime::currentDateTimeUtc());
    // Runs after setUpdatedAt() because it may push that time forward; the rename report below
    // then carries the final time.
    keepAfterLastSync(*row, added);
    if (renamedFrom && m_reportsChanges && m_sync)
        m_sync->localRename(row->id(), row->updatedAt().toMSecsSinceEpoch(), *renamedFrom);
    saveUserWrite();
    tellSync(row->id());
}

// Does nothing when the conversation has no row. Unlike save(), it does not check whether the
// message's id is already stored, so it is to be called once per message.
void ChatStore::append(const ChatMessage &message, const QUuid &conversationID)
{
    lockForUserWrite();
    const auto unlock = qScopeGuard([this] { m_context->releaseSaveLock(); });
    const auto rows = fetchConversations(conversationID);
    if (rows.isEmpty())
        return;
    const auto &row = rows.constFirst();
    qint64 position = 0;
    try {
        // An empty conversation has no highest position and its first message gets 0; with a
        // highest of 4 the new one gets 5.
        if (const auto highest = row->highestPosition())
            position = *highest + 1;
    } catch (const PersistenceError &error) {
        readFailed(error);
        return;
    }
    keepMedia(message);
    auto inserted = std::make_shared<StoredMessage>(message, position);
    m_context->insert(inserted);
    inserted->setConversation(row);
    row->setUpdatedAt(QDateTime::currentDateTimeUtc());
    keepAfterLastSync(*row, {inserted});
    saveUserWrite();
    tellSync(conversationID);
}

// Goes through every row with this id, as copies of a message may sit under more than one. A read
// error midway does not return: messages already marked are still saved and reported below.
void ChatStore::remove(const QSet<QUuid> &messageIDs, const QUuid &conversationID)
{
    if (messageIDs.isEmpty())
        return;
    lockForUserWrite();
    const auto unlock = qScopeGuard([this] { m_context->releaseSaveLock(); });
    bool changed = false;
    const auto rows = fetchConversations(conversationID);
    try {
        for (const auto &row : rows) {
            const auto messages = row->messages();
            for (const auto &message : messages) {
                if (messageIDs.contains(message->id())) {
                    m_context->deleteObject(message);
                    changed = true;
                }
            }
            if (changed) {
                row->setUpdatedAt(QDateTime::currentDateTimeUtc());
                keepAfterLastSync(*row, {});
            }
        }
    } catch (const PersistenceError &error) {
        // What was marked before the failure goes with the next save.
        readFailed(error);
    }
    if (!changed)
        return;
    saveUserWrite();
    tellSync(conversationID);
}

// Works in a fixed order: collect media names, record the server deletes, delete the rows, queue
// the media, save. An id without rows passes through with empty lists.
void ChatStore::deleteConversation(const QUuid &id)
{
    PendingDeletion deletion;
    lockForUserWrite();
    const auto unlock = qScopeGuard([this] { m_context->releaseSaveLock(); });
    const auto rows = fetchConversations(id);
    // Every row's media are read before any row is deleted, so a failed read deletes nothing.
    try {
        for (const auto &row : rows)
            deletion.mediaFiles.append(m_context->messageMediaFilenames(*row));
    } catch (const PersistenceError &error) {
        readFailed(error);
        return;
    }
    // The server's copy is marked to go before the rows go: a crash after the deletion must not
    // leave the chat on the server, to come back here or on a new device. A crash before it leaves
    // the chat here with its delete recorded, which the next round sends and then takes here too.
    if (m_reportsChanges && m_sync) {
        for (const auto &row : rows) {
            const auto account = row->syncAccount();
            // Only a chat with both an account and a sync time is reported. Without a server id of
            // its own it is named by the text of its UUID.
            if (account && row->syncedAt())
                m_sync->localDelete(row->syncID().value_or(uuidText(row->id())), *account);
        }
    }
    if (m_deleteObserver)
        m_deleteObserver(DeleteStage::Deleting);
    try {
        for (const auto &row : rows)
            m_context->deleteObject(row);
    } catch (const PersistenceError &error) {
        // What was marked before the failure goes with the next save.
        readFailed(error);
        // Returns before the deletion is queued, so its media files stay on disk.
        return;
    }
    // The media go only once the rows are gone for good.
    m_pendingDeletions.append(std::move(deletion));
    // The queueing above must come first: a successful save makes the context emit didSave, and
    // finishDeletions() handles only what is in the queue at that moment. If the save fails, the
    // entry waits for the retry.
    saveUserWrite();
}

// Takes the names out of every waiting deletion. If one waits with a.jpg and b.jpg and a message
// naming a.jpg is saved, only b.jpg is still removed later.
void ChatStore::keepMedia(const ChatMessage &message)
{
    if (m_pendingDeletions.isEmpty())
        return;
    const QStringList names = mediaFilenames(message);
    for (PendingDeletion &deletion : m_pendingDeletions) {
        for (const QString &name : names)
            deletion.mediaFiles.removeAll(name);
    }
}

// Runs after each save of the context, whoever asked for it, and usually finds an empty queue.
void ChatStore::finishDeletions()
{
    // Empties the queue before any file is touched, so a deletion queued from the observer waits
    // for a later save instead of being lost or handled too early.
    const QList<PendingDeletion> deletions = std::exchange(m_pendingDeletions, {});
    if (!deletions.isEmpty() && m_deleteObserver)
        m_deleteObserver(DeleteStage::Deleted);
    for (const PendingDeletion &deletion : deletions) {
        for (const QString &name : deletion.mediaFiles)
            GeneratedImageStore::deleteFile(name);
    }
}

// The presence of conversations.json is the only sign that an import is due. It is renamed only
// after the rows are saved, so a failure at any earlier step leaves it to be tried again when the
// next store of this kind is created.
void ChatStore::importLegacyHistoryIfNeeded()
{
    const QString folder = AppPaths::applicationSupport();
    if (folder.isEmpty())
        return;
    const QString path = folder + u"/conversations.json"_s;
    if (!QFile::exists(path))
        return;
    std::optional<QList<Conversation>> conversations;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error == QJsonParseError::NoError && document.isArray())
            conversations = Conversation::listFromJson(document.array());
    }
    // Closed before the rename at the end, which Windows refuses for a file that is still open.
    file.close();
    if (!conversations) {
        logLine(chatStoreTag, u"conversations.json could not be read; leaving it in place"_s, LogLevel::Warning);
        return;
    }
    for (const Conversation &conversation : *conversations) {
        // Makes a repeated import harmless: if the rows were saved but the rename failed, the next
        // run finds their ids and does not add them twice.
        if (!fetchConversations(conversation.id).isEmpty())
            continue;
        // Keeps the change time from the file, where save() would set the current time, so old
        // chats hold their place in the recent list.
        auto row = std::make_shared<StoredConversation>(conversation.id, conversation.title, conversation.createdAt,
                                                        conversation.updatedAt);
        row->setPendingPlan(conversation.pendingPlan);
        m_context->insert(row);
        for (qsizetype index = 0; index < conversation.messages.size(); ++index) {
            // The index in the file becomes the position, starting at 0, which later appends
            // continue from.
            auto message = std::make_shared<StoredMessage>(conversation.messages[index], index);
            m_context->insert(message);
            message->setConversation(row);
        }
    }
    try {
        m_context->save();
    } catch (const PersistenceError &error) {
        logLine(chatStoreTag, u"legacy import failed: "_s + error.errorDescription(), LogLevel::Warning);
        return;
    }
    const QString imported = folder + u"/conversations.imported.json"_s;
    // QFile::rename() does not overwrite, so a copy left by an earlier import has to go first.
    QFile::remove(imported);
    if (!QFile::rename(path, imported)) {
        logLine(chatStoreTag, u"legacy import failed: "_s + u"the file could not be renamed"_s, LogLevel::Warning);
        return;
    }
    // Counts the conversations in the file, including those skipped because they were already
    // stored.
    logLine(chatStoreTag, u"imported %1 conversations into the store"_s.arg(conversations->size()));
}
