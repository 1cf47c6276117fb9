// The model context's save: one transaction of inserts, updates and deletes, and its files.
#include "store/ModelContext.h"

#include "store/CloudTask.h"
#include "store/StoreSql.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace StoreSql;

// The rows one save writes, with the keys and external files it makes on the way; applied to the
// objects only after the transaction committed.
struct ModelContext::SaveBatch {
    std::vector<std::shared_ptr<PersistentModel>> inserted;
    std::vector<std::shared_ptr<PersistentModel>> updated;
    std::vector<std::shared_ptr<PersistentModel>> deleted;
    QHash<const PersistentModel *, qint64> newKeys;
    // Column values that differ from the objects' backing values (external file names, keys).
    QHash<const PersistentModel *, QHash<int, QVariant>> written;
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
        batch.written[&object].insert(attribute, name);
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
        batch.written[&object].insert(attribute, key);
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

void ModelContext::save()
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
        for (const auto &object : m_tracked)
            object->m_tracked = false;
        m_tracked.clear();
        Q_EMIT didSave();
        return;
    }

    QSqlDatabase db = database();
    QSqlQuery begin(db);
    if (!begin.exec(u"BEGIN IMMEDIATE"_s))
        throw sqlError(begin.lastError(), u"begin"_s);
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

    // Committed: the objects take their keys and written values, and stop being pending.
    for (const auto &object : batch.inserted) {
        object->m_key = batch.newKeys.value(object.get());
        object->m_state = PersistentModel::State::Stored;
        m_registered[std::size_t(object->entity().ordinal)].insert(object->m_key, object);
    }
    for (auto it = batch.written.cbegin(); it != batch.written.cend(); ++it) {
        auto *object = const_cast<PersistentModel *>(it.key());
        for (auto value = it.value().cbegin(); value != it.value().cend(); ++value)
            object->m_values[std::size_t(value.key())] = value.value();
    }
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
    for (const QString &file : std::as_const(batch.obsoleteFiles))
        QFile::remove(file);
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
    Q_EMIT didSave();
}
