// The model context's save: one transaction of inserts, updates and deletes, and its files.
#include "store/ModelContext.h"

#include "store/CloudTask.h"
#include "store/StoreSql.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace StoreSql;

namespace {
constexpr auto modelContextTag = u"Store";
// Runs a pragma on the connection and gives its value; throws with SQLite's text on failure.
QVariant runPragma(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw sqlError(query.lastError(), sql);
    return query.next() ? query.value(0) : QVariant();
}

// On a worker thread: puts the store's log on disk, as a commit with a full flush would have,
// then copies it into the database file on a connection of its own, as SQLite does after a
// commit once the log is long. False when the log could not be flushed.
bool flushStoreFile(const QString &path)
{
    QFile log(path + u"-wal"_s);
    if (!log.open(QIODevice::ReadOnly))
        return !log.exists(); // none: the last connection flushed it into the database and removed it
    if (::fdatasync(log.handle()) != 0)
        return false;
    static std::atomic<quint64> connections = 0;
    const QString name = u"vantry-flush-%1"_s.arg(++connections);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        // Never makes a database where the store has gone meanwhile.
        db.setConnectOptions(u"QSQLITE_OPEN_URI"_s);
        db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + u"?mode=rw"_s);
        // Copies what no reader still needs; it never waits for a writer, and one that cannot
        // run now is left for the next.
        if (db.open())
            QSqlQuery(db).exec(u"PRAGMA wal_checkpoint(PASSIVE)"_s);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return true;
}
} // namespace

// The rows one save writes, with the keys and external files it makes on the way; applied to the
// objects only after the transaction committed.
struct ModelContext::SaveBatch {
    std::vector<std::shared_ptr<PersistentModel>> inserted;
    std::vector<std::shared_ptr<PersistentModel>> updated;
    std::vector<std::shared_ptr<PersistentModel>> deleted;
    QHash<const PersistentModel *, qint64> newKeys;
    // Column values that differ from the objects' backing values (external file names, keys).
    // One entry per value, in the order written; no map per object, as every message has one.
    struct Written {
        PersistentModel *object;
        int attribute;
        QVariant value;
    };
    std::vector<Written> written;
    QStringList newFiles;
    QStringList obsoleteFiles;
    QHash<QString, std::shared_ptr<QSqlQuery>> statements;
};

void ModelContext::forgetHighestPositions(const SaveBatch &batch)
{
    if (m_storedHighest.isEmpty())
        return;
    for (const auto &object : batch.updated) {
        if (&object->entity() == &StoreSchema::storedMessage()) {
            m_storedHighest.clear(); // a message moved or changed place: ask again
            return;
        }
    }
    for (const auto &object : batch.deleted) {
        const QVariant owner = &object->entity() == &StoreSchema::storedMessage()
            ? object->value(StoredMessage::OwningConversation)
            : QVariant(object->m_key);
        if (!owner.isNull())
            m_storedHighest.remove(owner.toLongLong());
    }
    for (const auto &object : batch.inserted) {
        if (&object->entity() != &StoreSchema::storedMessage())
            continue;
        const QVariant owner = object->value(StoredMessage::OwningConversation);
        if (owner.isNull())
            continue;
        const auto cached = m_storedHighest.find(owner.toLongLong());
        if (cached == m_storedHighest.end())
            continue;
        const qint64 position = static_cast<StoredMessage &>(*object).position();
        *cached = std::max(cached->value_or(position), position);
    }
}

QSqlQuery &ModelContext::batchStatement(SaveBatch &batch, const QString &sql, const QString &what)
{
    auto found = batch.statements.find(sql);
    if (found == batch.statements.end())
        found = batch.statements.insert(sql, statement(sql, what));
    return **found;
}

void ModelContext::finishStatements(SaveBatch &batch)
{
    // A statement left unfinished keeps SQLite from ending the transaction.
    for (const auto &query : std::as_const(batch.statements))
        query->finish();
    batch.statements.clear();
}

QString ModelContext::writeExternal(SaveBatch &batch, const QByteArray &bytes)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = m_externalFolder + u'/' + name;
    QDir().mkpath(m_externalFolder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PersistenceError(file.errorString(), file.errorString() + u" ("_s + path + u')');
    batch.newFiles.append(path);
    return name;
}

QVariant ModelContext::columnValue(SaveBatch &batch, PersistentModel &object, int attribute)
{
    const auto type = object.entity().attributes[std::size_t(attribute)].type;
    const QVariant &current = object.value(attribute);
    if (type == AttributeType::ExternalBytes) {
        const auto &pending = object.m_pendingBytes[std::size_t(attribute)];
        if (!pending)
            return current;
        if (!current.isNull())
            batch.obsoleteFiles.append(m_externalFolder + u'/' + current.toString());
        const QVariant name = *pending ? QVariant(writeExternal(batch, **pending)) : QVariant();
        batch.written.push_back({&object, attribute, name});
        return name;
    }
    if (type == AttributeType::Reference) {
        auto &message = static_cast<StoredMessage &>(object);
        const auto owner = message.m_conversation.lock();
        if (!owner)
            return current;
        QVariant key;
        if (owner->m_state == PersistentModel::State::Stored)
            key = owner->m_key;
        else if (batch.newKeys.contains(owner.get()))
            key = batch.newKeys.value(owner.get());
        batch.written.push_back({&object, attribute, key});
        return key;
    }
    // The driver binds a null QString as NULL; an empty text must stay an empty text.
    if (current.typeId() == QMetaType::QString && current.toString().isNull())
        return QVariant(u""_s);
    return current;
}

void ModelContext::writeInserts(SaveBatch &batch)
{
    std::stable_sort(batch.inserted.begin(), batch.inserted.end(), [](const auto &a, const auto &b) {
        if (a->entity().ordinal != b->entity().ordinal)
            return a->entity().ordinal < b->entity().ordinal; // conversations before their messages
        return a->m_insertionOrder < b->m_insertionOrder;
    });
    for (const auto &object : batch.inserted) {
        const EntityDescription &entity = object->entity();
        QString &sql = m_insertSql[std::size_t(entity.ordinal)];
        if (sql.isEmpty()) {
            QString placeholders = u"?"_s;
            placeholders += u", ?"_s.repeated(qsizetype(entity.attributes.size()) - 1);
            sql = u"INSERT INTO "_s + QLatin1String(entity.table) + u" ("_s + columnList(entity) + u") VALUES ("_s
                + placeholders + u')';
        }
        QSqlQuery &query = batchStatement(batch, sql, u"insert "_s + QLatin1String(entity.name));
        for (int i = 0; i < int(entity.attributes.size()); ++i)
            query.bindValue(i, columnValue(batch, *object, i));
        exec(query, u"insert "_s + QLatin1String(entity.name));
        batch.newKeys.insert(object.get(), query.lastInsertId().toLongLong());
    }
}

void ModelContext::writeUpdates(SaveBatch &batch)
{
    for (const auto &object : batch.updated) {
        const EntityDescription &entity = object->entity();
        QStringList assignments;
        QList<int> changed;
        for (int i = 0; i < int(entity.attributes.size()); ++i) {
            if (object->m_changed & (1u << i)) {
                assignments.append(QLatin1String(entity.attributes[std::size_t(i)].column) + u" = ?"_s);
                changed.append(i);
            }
        }
        const QString sql = u"UPDATE "_s + QLatin1String(entity.table) + u" SET "_s + assignments.join(u", "_s)
            + u" WHERE pk = ?"_s;
        QSqlQuery &query = batchStatement(batch, sql, u"update "_s + QLatin1String(entity.name));
        for (qsizetype i = 0; i < changed.size(); ++i)
            query.bindValue(int(i), columnValue(batch, *object, changed[i]));
        query.bindValue(int(changed.size()), object->m_key);
        exec(query, u"update "_s + QLatin1String(entity.name));
    }
}

void ModelContext::writeDeletes(SaveBatch &batch)
{
    const auto externalColumns = [](const EntityDescription &entity) {
        QList<int> columns;
        for (int i = 0; i < int(entity.attributes.size()); ++i) {
            if (entity.attributes[std::size_t(i)].type == AttributeType::ExternalBytes)
                columns.append(i);
        }
        return columns;
    };
    // Conversations deleted in this save: the cascade takes their message rows.
    QSet<qint64> cascading;
    for (const auto &object : batch.deleted) {
        if (&object->entity() == &StoreSchema::storedConversation())
            cascading.insert(object->m_key);
    }
    for (const auto &object : batch.deleted) {
        const EntityDescription &entity = object->entity();
        if (&entity == &StoreSchema::storedMessage() && !(object->m_changed & (1u << StoredMessage::OwningConversation))) {
            const QVariant &owner = object->value(StoredMessage::OwningConversation);
            if (!owner.isNull() && cascading.contains(owner.toLongLong()))
                continue;
        }
        for (const int column : externalColumns(entity)) {
            const QVariant &name = object->value(column);
            if (!name.isNull())
                batch.obsoleteFiles.append(m_externalFolder + u'/' + name.toString());
        }
        if (&entity == &StoreSchema::storedConversation()) {
            // Messages the cascade removes that this context never loaded take their files too.
            QSqlQuery &files = batchStatement(batch,
                                              u"SELECT image_data, video_data FROM stored_message WHERE conversation = ? "
                                              "AND (image_data IS NOT NULL OR video_data IS NOT NULL)"_s,
                                              u"external data of deleted messages"_s);
            files.bindValue(0, object->m_key);
            exec(files, u"external data of deleted messages"_s);
            while (files.next()) {
                for (int i = 0; i < 2; ++i) {
                    if (!files.isNull(i))
                        batch.obsoleteFiles.append(m_externalFolder + u'/' + files.value(i).toString());
                }
            }
            files.finish();
        }
        QSqlQuery &query = batchStatement(batch, u"DELETE FROM "_s + QLatin1String(entity.table) + u" WHERE pk = ?"_s,
                                          u"delete "_s + QLatin1String(entity.name));
        query.bindValue(0, object->m_key);
        exec(query, u"delete "_s + QLatin1String(entity.name));
    }
}

void ModelContext::lockForSave()
{
    if (m_lockedForSave)
        return;
    Q_EMIT lockingForSave();
    QSqlQuery begin(database());
    if (!begin.exec(u"BEGIN IMMEDIATE"_s))
        throw sqlError(begin.lastError(), u"begin"_s);
    m_lockedForSave = true;
}

bool ModelContext::tryLockForSave()
{
    if (m_lockedForSave)
        return true;
    Q_EMIT lockingForSave();
    QSqlQuery begin(database());
    if (begin.exec(u"BEGIN IMMEDIATE"_s)) {
        m_lockedForSave = true;
        return true;
    }
    // SQLITE_BUSY, plain or extended: another connection writes.
    bool number = false;
    const int code = begin.lastError().nativeErrorCode().toInt(&number);
    if (number && (code & 0xff) == 5)
        return false;
    throw sqlError(begin.lastError(), u"begin"_s);
}

void ModelContext::releaseSaveLock()
{
    if (std::exchange(m_lockedForSave, false))
        QSqlQuery(database()).exec(u"ROLLBACK"_s);
}

void ModelContext::commitBatch(SaveBatch &batch)
{
    QSqlDatabase db = database();
    if (!std::exchange(m_lockedForSave, false)) {
        QSqlQuery begin(db);
        if (!begin.exec(u"BEGIN IMMEDIATE"_s))
            throw sqlError(begin.lastError(), u"begin"_s);
    }
    try {
        writeInserts(batch);
        writeUpdates(batch);
        writeDeletes(batch);
        finishStatements(batch);
        QSqlQuery commit(db);
        if (!commit.exec(u"COMMIT"_s))
            throw sqlError(commit.lastError(), u"commit"_s);
    } catch (...) {
        finishStatements(batch);
        QSqlQuery rollback(db);
        rollback.exec(u"ROLLBACK"_s);
        for (const QString &file : std::as_const(batch.newFiles))
            QFile::remove(file);
        throw;
    }
}

QString ModelContext::storeFile() const
{
    const QString name = database().databaseName();
    return name == u":memory:"_s ? QString() : name;
}

void ModelContext::flushLater(QStringList obsoleteFiles)
{
    m_unflushedFiles.append(std::move(obsoleteFiles));
    const quint64 generation = ++m_flushGeneration;
    auto flush = [file = storeFile()] { return flushStoreFile(file); };
    // One flush at a time: each covers every commit before it.
    m_flushing = m_flushing.then(QtFuture::Launch::Async, std::move(flush))
                     .then(this, [this, generation](bool flushed) { finishFlush(generation, flushed); });
}

void ModelContext::finishFlush(quint64 generation, bool flushed)
{
    if (!flushed) {
        // Left for the next save that flushes: its own flush takes these commits too.
        logLine(modelContextTag, u"could not flush the store's log to disk"_s, LogLevel::Warning);
        return;
    }
    if (generation != m_flushGeneration || m_flushedGeneration == m_flushGeneration)
        return;
    m_flushedGeneration = generation;
    const QStringList files = std::exchange(m_unflushedFiles, {});
    for (const QString &file : files)
        QFile::remove(file);
    Q_EMIT didSave();
}

void ModelContext::save(Flush flush)
{
    SaveBatch batch;
    for (const auto &object : m_tracked) {
        if (object->m_state == PersistentModel::State::Inserted)
            batch.inserted.push_back(object);
        else if (object->m_state == PersistentModel::State::Stored && object->m_changed != 0)
            batch.updated.push_back(object);
        else if (object->m_state == PersistentModel::State::Deleted)
            batch.deleted.push_back(object);
    }
    if (batch.inserted.empty() && batch.updated.empty() && batch.deleted.empty()) {
        if (std::exchange(m_lockedForSave, false))
            QSqlQuery(database()).exec(u"COMMIT"_s);
        for (const auto &object : m_tracked)
            object->m_tracked = false;
        m_tracked.clear();
        // What waits for a save may rely on earlier commits being on disk.
        if (m_flushedGeneration == m_flushGeneration)
            Q_EMIT didSave();
        return;
    }

    QSqlDatabase db = database();
    const bool later = flush == Flush::Later && !storeFile().isEmpty();
    QVariant synchronous;
    QVariant checkpointPages;
    if (later) {
        synchronous = runPragma(db, u"PRAGMA synchronous"_s);
        checkpointPages = runPragma(db, u"PRAGMA wal_autocheckpoint"_s);
    }
    {
        const auto restore = qScopeGuard([&] {
            if (later) {
                QSqlQuery(db).exec(u"PRAGMA synchronous = "_s + synchronous.toString());
                QSqlQuery(db).exec(u"PRAGMA wal_autocheckpoint = "_s + checkpointPages.toString());
            }
        });
        if (later) {
            // No flush at the commit, and no copying of the log into the database after it: the
            // worker thread does both.
            runPragma(db, u"PRAGMA synchronous = NORMAL"_s);
            runPragma(db, u"PRAGMA wal_autocheckpoint = 0"_s);
        }
        commitBatch(batch);
    }

    // Committed: the objects take their keys and written values, and stop being pending.
    for (const auto &object : batch.inserted) {
        object->m_key = batch.newKeys.value(object.get());
        object->m_state = PersistentModel::State::Stored;
        m_registered[std::size_t(object->entity().ordinal)].insert(object->m_key, object);
    }
    for (const auto &[object, attribute, value] : batch.written)
        object->m_values[std::size_t(attribute)] = value;
    for (const auto &object : batch.deleted) {
        object->m_state = PersistentModel::State::Detached;
        m_registered[std::size_t(object->entity().ordinal)].remove(object->m_key);
    }
    forgetHighestPositions(batch);
    for (const auto &object : m_tracked) {
        object->m_changed = 0;
        object->m_tracked = false;
        std::fill(object->m_pendingBytes.begin(), object->m_pendingBytes.end(), std::nullopt);
    }
    m_tracked.clear();
    if (!later) {
        // Flushed with this commit: so is every commit before it.
        m_flushedGeneration = m_flushGeneration;
        batch.obsoleteFiles.append(std::exchange(m_unflushedFiles, {}));
        for (const QString &file : std::as_const(batch.obsoleteFiles))
            QFile::remove(file);
    }
    const auto conversations = [](const std::vector<std::shared_ptr<PersistentModel>> &objects) {
        QList<std::shared_ptr<StoredConversation>> found;
        for (const auto &object : objects) {
            if (&object->entity() == &StoreSchema::storedConversation())
                found.append(std::static_pointer_cast<StoredConversation>(object));
        }
        return found;
    };
    Q_EMIT conversationsSaved(conversations(batch.inserted), conversations(batch.updated),
                              conversations(batch.deleted));
    if (later)
        flushLater(std::move(batch.obsoleteFiles));
    else
        Q_EMIT didSave();
}
