#pragma once

#include "core/Errors.h"
#include "store/PersistentModel.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class StoredConversation;
class StoredMessage;

// A failure of the local database; the description is the storage layer's own text.
class PersistenceError final : public VantryError
{
public:
    explicit PersistenceError(QString description, QString detail = {});
    // The description with what the log needs besides (the statement or file involved).
    [[nodiscard]] const QString &detail() const { return m_detail; }

private:
    QString m_detail;
};

// One condition of a fetch on an attribute's column form (see AttributeType). A null value
// matches only absent values with Equal and only present ones with NotEqual; any other
// comparison with an absent value is false, as in SQL.
struct FetchCondition {
    enum Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };
    int attribute;
    Op op = Equal;
    QVariant value;
};

struct SortKey {
    int attribute;
    bool ascending = true;
};

// What to fetch: rows meeting every condition, sorted by the keys (absent values first when
// ascending), at most `limit` of them. Rows equal in every key come in the order they were made.
struct FetchDescriptor {
    QList<FetchCondition> predicate;
    QList<SortKey> sortBy;
    std::optional<qsizetype> limit;
};

// A few attributes of the rows a fetch finds, as plain values: `width` column values a row, in
// the fetch's order, and each row's key (none while its insert is pending).
struct FetchedValues {
    qsizetype width = 0;
    QList<QVariant> values;
    QList<std::optional<qint64>> keys;

    [[nodiscard]] qsizetype size() const { return keys.size(); }
    [[nodiscard]] const QVariant &at(qsizetype row, qsizetype column) const { return values.at(row * width + column); }
};

// The objects of one database connection and their unsaved changes. Every row has at most one
// object in a context. Fetches see the context's own pending inserts, changes and deletes; save()
// writes them all in one transaction, or nothing. Confined to the thread that made it.
class ModelContext final : public QObject
{
    Q_OBJECT

public:
    // Works on the open connection `connectionName`; external bytes live in `externalFolder`.
    ModelContext(QString connectionName, QString externalFolder, QObject *parent = nullptr);
    ~ModelContext() override;

    template <typename T>
    QList<std::shared_ptr<T>> fetch(const FetchDescriptor &descriptor = {})
    {
        QList<std::shared_ptr<T>> typed;
        const auto objects = fetchObjects(T::entityDescription(), descriptor);
        typed.reserve(objects.size());
        for (const auto &object : objects)
            typed.append(std::static_pointer_cast<T>(object));
        return typed;
    }

    // The attributes' values of the rows fetch() would find, in its order, without an object per
    // row: read from the database alone when no object of the entity has pending changes.
    FetchedValues fetchValues(const EntityDescription &entity, const FetchDescriptor &descriptor,
                              const QList<int> &attributes);
    // fetchValues() of the conversations changed since their last sync (`syncedAt` absent or
    // before `updatedAt`), each the first row of its id, in the order of the rows. The database
    // picks the stored ones, so the others are never read.
    FetchedValues conversationValuesChangedSinceSync(const QList<int> &attributes);
    // Whether an object of the entity has a pending insert, change or delete.
    [[nodiscard]] bool hasChanges(const EntityDescription &entity) const;

    // Takes a new object into the context; its row is made at the next save.
    void insert(const std::shared_ptr<PersistentModel> &object);
    // Deletes the object's row at the next save; a conversation takes its messages with it.
    void deleteObject(const std::shared_ptr<PersistentModel> &object);
    // When a save's changes are on disk for good: at once, or flushed on a worker thread.
    enum class Flush { Now, Later };
    // Writes every pending change in one transaction. On failure nothing is written, the changes
    // stay pending and PersistenceError is thrown. With Flush::Later the changes are seen at once,
    // here and by other connections, and survive the application's end, but the disk flush that
    // makes them survive a power loss runs on a worker thread: files the save makes obsolete go,
    // and didSave comes, only once every save so far is flushed. A store in memory flushes nothing.
    void save(Flush flush = Flush::Now);
    // Finishes once every save so far is on disk and what waited for that is done.
    [[nodiscard]] QFuture<void> flushed() const { return m_flushing; }
    // Takes the database's write lock now and holds it until the next save() has ended, committed
    // or not: what is read in between is what the save changes, no other connection writes in the
    // middle. Throws PersistenceError when the lock cannot be had.
    void lockForSave();
    // The same; false when another connection held the lock for longer than the busy timeout.
    [[nodiscard]] bool tryLockForSave();
    // Lets go of a lock taken for a save that does not come; nothing is written.
    void releaseSaveLock();
    [[nodiscard]] bool isLockedForSave() const { return m_lockedForSave; }
    [[nodiscard]] bool hasChanges() const;

    // For each conversation, how many of its messages are not local notes, as this context sees
    // them. Conversations whose messages are not loaded are counted by one query for all of them
    // when nothing about messages is pending. Throws PersistenceError when the read fails.
    QList<qsizetype> countMessagesNotLocalNotes(const QList<std::shared_ptr<StoredConversation>> &conversations);
    // The same for stored conversations by key.
    QList<qsizetype> countMessagesNotLocalNotes(const QList<qint64> &keys);
    // The media file names of the conversation's messages, as this context sees them; read from
    // the database without loading the messages when none of them is loaded or pending.
    QStringList messageMediaFilenames(StoredConversation &conversation);

    // Whether another connection changed the database since the last look. When it did, the
    // context forgets the relationships it had loaded, so the next read sees the new rows.
    bool noteExternalChanges();

    [[nodiscard]] const QString &externalFolder() const { return m_externalFolder; }
    // The file of the database; empty for a store in memory.
    [[nodiscard]] QString storeFile() const;

Q_SIGNALS:
    // A stored attribute of the object changed: written by the application or refreshed from
    // the database.
    void objectChanged(PersistentModel *object, int attribute);
    // Just before didSave: the conversations the save made, changed and deleted, so a list of
    // them can follow the save without reading every conversation again.
    void conversationsSaved(const QList<std::shared_ptr<StoredConversation>> &inserted,
                            const QList<std::shared_ptr<StoredConversation>> &updated,
                            const QList<std::shared_ptr<StoredConversation>> &deleted);
    // A save succeeded: nothing is pending any more.
    void didSave();
    // Another connection changed the database (seen by noteExternalChanges()).
    void externalChangesNoticed();
    // About to take the write lock for a save, which waits while another connection writes.
    void lockingForSave();

private:
    friend class PersistentModel;
    friend class StoredConversation;
    friend class StoredMessage;

    struct SaveBatch;

    [[nodiscard]] static std::shared_ptr<PersistentModel> newObject(const EntityDescription &entity);
    [[nodiscard]] QSqlDatabase database() const;
    // The statement prepared for `sql`, kept for the context's life: preparing costs a small
    // query more than running it. One still being read (a fetch within a fetch) is not handed
    // out again; a fresh one is prepared instead. Readers finish() what they read.
    std::shared_ptr<QSqlQuery> statement(const QString &sql, const QString &what);
    QList<std::shared_ptr<PersistentModel>> fetchObjects(const EntityDescription &entity,
                                                        const FetchDescriptor &descriptor);
    // The SELECT of a fetch of `columns` (after the key) with its bound values; `extra` rows
    // beyond the limit.
    [[nodiscard]] std::shared_ptr<QSqlQuery> selectQuery(const EntityDescription &entity, const FetchDescriptor &descriptor,
                                        const QString &columns, qsizetype extra);
    [[nodiscard]] QList<qsizetype> countStoredMessagesNotLocalNotes(const QList<qint64> &keys);
    // The keys of conversations whose deletion is pending.
    [[nodiscard]] QSet<qint64> pendingConversationDeletions() const;
    // Whether a message has a pending insert, change or delete.
    [[nodiscard]] bool messagesPending() const;
    // The conversation's messages are neither loaded nor pending: its stored rows are all of them.
    [[nodiscard]] bool onlyStoredMessages(const StoredConversation &conversation) const;
    std::shared_ptr<PersistentModel> materialize(const EntityDescription &entity, qint64 key,
                                                 std::vector<QVariant> values);
    [[nodiscard]] bool isPending(const PersistentModel &object) const;
    void track(PersistentModel &object);
    void markDeleted(PersistentModel &object);
    void noteChanged(PersistentModel &object, int attribute);

    // The conversation's messages in relationship order: stored rows by key, then pending ones
    // in the order they were inserted.
    QList<std::shared_ptr<StoredMessage>> messagesOf(StoredConversation &conversation);
    // Without loading the messages when none of them is pending: the stored rows' highest
    // position is asked of the database once and then kept up to date by the saves.
    std::optional<qint64> highestPositionOf(StoredConversation &conversation);
    void forgetHighestPositions(const SaveBatch &batch);
    std::shared_ptr<StoredConversation> conversationWithKey(qint64 key);
    void relink(StoredMessage &message, StoredConversation *from, StoredConversation *to);

    // The batch's statement for `sql`, taken from the context's kept ones on first use.
    QSqlQuery &batchStatement(SaveBatch &batch, const QString &sql, const QString &what);
    void finishStatements(SaveBatch &batch);
    // Writes the batch in one transaction; on failure rolls back, removes its new files and throws.
    void commitBatch(SaveBatch &batch);
    // Hands the disk flush of the last commit to a worker thread.
    void flushLater(QStringList obsoleteFiles);
    // A flush handed over as `generation` ended; once the last one has, the obsolete files go.
    void finishFlush(quint64 generation, bool flushed);
    void writeInserts(SaveBatch &batch);
    void writeUpdates(SaveBatch &batch);
    void writeDeletes(SaveBatch &batch);
    QVariant columnValue(SaveBatch &batch, PersistentModel &object, int attribute);
    QString writeExternal(SaveBatch &batch, const QByteArray &bytes);
    [[nodiscard]] std::optional<QByteArray> readExternal(const QString &name) const;

    QString m_connectionName;
    QString m_externalFolder;
    // Rows by entity and key; clean objects are held weakly and go when nobody uses them.
    std::vector<QHash<qint64, std::weak_ptr<PersistentModel>>> m_registered;
    // Objects with pending inserts, changes or deletes, held until saved.
    std::vector<std::shared_ptr<PersistentModel>> m_tracked;
    quint64 m_insertions = 0;
    std::optional<qint64> m_dataVersion;
    // Highest stored message position by conversation key (none: no messages), as last saved.
    QHash<qint64, std::optional<qint64>> m_storedHighest;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
    // Saves committed without their disk flush: their obsolete files, how many, and the flushes.
    QStringList m_unflushedFiles;
    quint64 m_flushGeneration = 0;
    quint64 m_flushedGeneration = 0;
    QFuture<void> m_flushing = QtFuture::makeReadyFuture();
    // lockForSave() began the transaction the next save commits.
    bool m_lockedForSave = false;
    // The INSERT of each entity, by ordinal.
    std::vector<QString> m_insertSql;
};
