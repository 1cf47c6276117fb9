#include "store/ModelContext.h"

#include "core/SafeFile.h"
#include "store/CloudTask.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

PersistenceError::PersistenceError(QString description, QString detail)
    : VantryError(description)
    , m_detail(detail.isEmpty() ? std::move(description) : std::move(detail))
{
}

namespace {
PersistenceError sqlError(const QSqlError &error, const QString &what)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return PersistenceError(text, text + u" ("_s + what + u')');
}

void exec(QSqlQuery &query, const QString &what)
{
    if (!query.exec())
        throw sqlError(query.lastError(), what);
}

// A column as its attribute's value: none for NULL. The driver's value is kept when it already
// has the attribute's form.
QVariant fromColumn(const QSqlQuery &query, int index, AttributeType type)
{
    QVariant raw = query.value(index);
    if (raw.isNull())
        return {};
    switch (type) {
    case AttributeType::Date:
    case AttributeType::Integer:
    case AttributeType::Reference:
        return raw.typeId() == QMetaType::LongLong ? raw : QVariant(raw.toLongLong());
    case AttributeType::Boolean:
        return QVariant(raw.toLongLong() != 0);
    case AttributeType::Uuid:
    case AttributeType::Text:
    case AttributeType::ExternalBytes:
        return raw.typeId() == QMetaType::QString ? raw : QVariant(raw.toString());
    }
    return raw;
}

QString columnList(const EntityDescription &entity)
{
    QStringList columns;
    for (const auto &attribute : entity.attributes)
        columns.append(QLatin1String(attribute.column));
    return columns.join(u", "_s);
}

// Orders two present values of one attribute type (text by UTF-16, numbers and Booleans by value).
int compareValues(const QVariant &a, const QVariant &b, AttributeType type)
{
    switch (type) {
    case AttributeType::Date:
    case AttributeType::Integer:
    case AttributeType::Reference:
    case AttributeType::Boolean: {
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case AttributeType::Uuid:
    case AttributeType::Text:
    case AttributeType::ExternalBytes:
        return QString::compare(a.toString(), b.toString());
    }
    return 0;
}

bool matches(const PersistentModel &object, const FetchCondition &condition)
{
    const QVariant &value = object.value(condition.attribute);
    const AttributeType type = object.entity().attributes[std::size_t(condition.attribute)].type;
    if (condition.value.isNull()) {
        if (condition.op == FetchCondition::Equal)
            return value.isNull();
        if (condition.op == FetchCondition::NotEqual)
            return !value.isNull();
        return false;
    }
    if (value.isNull())
        return false;
    const int order = compareValues(value, condition.value, type);
    switch (condition.op) {
    case FetchCondition::Equal:
        return order == 0;
    case FetchCondition::NotEqual:
        return order != 0;
    case FetchCondition::Less:
        return order < 0;
    case FetchCondition::LessOrEqual:
        return order <= 0;
    case FetchCondition::Greater:
        return order > 0;
    case FetchCondition::GreaterOrEqual:
        return order >= 0;
    }
    return false;
}

QString sqlOperator(FetchCondition::Op op)
{
    switch (op) {
    case FetchCondition::Equal:
        return u" = ?"_s;
    case FetchCondition::NotEqual:
        return u" != ?"_s;
    case FetchCondition::Less:
        return u" < ?"_s;
    case FetchCondition::LessOrEqual:
        return u" <= ?"_s;
    case FetchCondition::Greater:
        return u" > ?"_s;
    case FetchCondition::GreaterOrEqual:
        return u" >= ?"_s;
    }
    return {};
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
    QHash<const PersistentModel *, QHash<int, QVariant>> written;
    QStringList newFiles;
    QStringList obsoleteFiles;
    QHash<QString, QSqlQuery> statements;
};

ModelContext::ModelContext(QString connectionName, QString externalFolder, QObject *parent)
    : QObject(parent)
    , m_connectionName(std::move(connectionName))
    , m_externalFolder(std::move(externalFolder))
    , m_registered(StoreSchema::entities().size())
{
    noteExternalChanges();
}

ModelContext::~ModelContext() = default;

QSqlDatabase ModelContext::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool ModelContext::noteExternalChanges()
{
    QSqlQuery query(database());
    if (!query.exec(u"PRAGMA data_version"_s) || !query.next())
        return false;
    const qint64 version = query.value(0).toLongLong();
    const bool changed = m_dataVersion && *m_dataVersion != version;
    m_dataVersion = version;
    if (changed) {
        m_storedHighest.clear();
        for (const auto &weak : std::as_const(m_registered[std::size_t(StoreSchema::storedConversation().ordinal)])) {
            if (const auto object = weak.lock())
                std::static_pointer_cast<StoredConversation>(object)->m_messages.reset();
        }
        Q_EMIT externalChangesNoticed();
    }
    return changed;
}

bool ModelContext::isPending(const PersistentModel &object) const
{
    return object.m_tracked;
}

void ModelContext::track(PersistentModel &object)
{
    if (object.m_tracked)
        return;
    object.m_tracked = true;
    m_tracked.push_back(object.shared_from_this());
}

void ModelContext::noteChanged(PersistentModel &object, int attribute)
{
    if (&object.entity() == &StoreSchema::storedMessage() && attribute == StoredMessage::Position) {
        const auto owner = static_cast<StoredMessage &>(object).m_conversation.lock();
        if (owner && owner->m_messages)
            owner->m_messages->highest.reset();
    }
    if (object.m_state == PersistentModel::State::Stored) {
        object.m_changed |= 1u << attribute;
        track(object);
    }
    Q_EMIT objectChanged(&object, attribute);
}

void ModelContext::insert(const std::shared_ptr<PersistentModel> &object)
{
    if (!object || object->m_state != PersistentModel::State::New)
        return;
    object->m_context = this;
    object->m_state = PersistentModel::State::Inserted;
    object->m_insertionOrder = ++m_insertions;
    track(*object);
    if (object->entity().ordinal == StoreSchema::storedMessage().ordinal) {
        auto &message = static_cast<StoredMessage &>(*object);
        if (const auto conversation = message.m_conversation.lock())
            relink(message, nullptr, conversation.get());
    }
}

void ModelContext::deleteObject(const std::shared_ptr<PersistentModel> &object)
{
    if (!object || object->m_context != this || object->isDeleted())
        return;
    if (object->entity().ordinal == StoreSchema::storedConversation().ordinal) {
        // The messages go with the conversation all at once; the database's cascade removes
        // their rows.
        auto &conversation = static_cast<StoredConversation &>(*object);
        const auto messages = messagesOf(conversation);
        for (const auto &message : messages)
            markDeleted(*message);
        StoredConversation::MessageList none;
        none.highest.emplace();
        conversation.m_messages = std::move(none);
    } else if (object->entity().ordinal == StoreSchema::storedMessage().ordinal) {
        auto &message = static_cast<StoredMessage &>(*object);
        if (const auto owner = message.conversation())
            relink(message, owner.get(), nullptr);
    }
    markDeleted(*object);
}

void ModelContext::markDeleted(PersistentModel &object)
{
    if (object.isDeleted())
        return;
    if (object.m_state == PersistentModel::State::Inserted) {
        object.m_state = PersistentModel::State::Detached;
        return;
    }
    object.m_state = PersistentModel::State::Deleted;
    track(object);
}

bool ModelContext::hasChanges() const
{
    return std::any_of(m_tracked.begin(), m_tracked.end(), [](const auto &object) { return object->hasChanges(); });
}

std::shared_ptr<PersistentModel> ModelContext::materialize(const EntityDescription &entity, qint64 key,
                                                           std::vector<QVariant> values)
{
    auto &registered = m_registered[std::size_t(entity.ordinal)];
    if (auto existing = registered.value(key).lock()) {
        // Pending changes win over the database; a clean object takes the row's current values.
        if (!isPending(*existing)) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                QVariant &current = existing->m_values[i];
                if (current == values[i] && current.isNull() == values[i].isNull())
                    continue;
                current = std::move(values[i]);
                Q_EMIT objectChanged(existing.get(), int(i));
            }
        }
        return existing;
    }
    auto object = newObject(entity);
    object->m_values = std::move(values);
    object->m_key = key;
    object->m_state = PersistentModel::State::Stored;
    object->m_context = this;
    registered.insert(key, object);
    return object;
}

QList<std::shared_ptr<PersistentModel>> ModelContext::fetchObjects(const EntityDescription &entity,
                                                                  const FetchDescriptor &descriptor)
{
    noteExternalChanges();
    const auto attributes = entity.attributes;
    QString sql = u"SELECT pk, "_s + columnList(entity) + u" FROM "_s + QLatin1String(entity.table);
    QStringList where;
    for (const FetchCondition &condition : descriptor.predicate) {
        const QString column = QLatin1String(attributes[std::size_t(condition.attribute)].column);
        if (condition.value.isNull() && condition.op == FetchCondition::Equal)
            where.append(column + u" IS NULL"_s);
        else if (condition.value.isNull() && condition.op == FetchCondition::NotEqual)
            where.append(column + u" IS NOT NULL"_s);
        else if (condition.value.isNull())
            where.append(u"0"_s);
        else
            where.append(column + sqlOperator(condition.op));
    }
    if (!where.isEmpty())
        sql += u" WHERE "_s + where.join(u" AND "_s);
    QStringList order;
    for (const SortKey &key : descriptor.sortBy)
        order.append(QLatin1String(attributes[std::size_t(key.attribute)].column) + (key.ascending ? u" ASC"_s : u" DESC"_s));
    order.append(u"pk"_s);
    sql += u" ORDER BY "_s + order.join(u", "_s);

    // Objects with pending changes are judged on their values in memory, not on their rows; the
    // database is asked for enough rows that skipping theirs still leaves `limit`.
    std::vector<std::shared_ptr<PersistentModel>> pending;
    for (const auto &object : m_tracked) {
        if (&object->entity() == &entity && object->m_state != PersistentModel::State::Detached)
            pending.push_back(object);
    }
    if (descriptor.limit)
        sql += u" LIMIT %1"_s.arg(*descriptor.limit + qsizetype(pending.size()));

    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const FetchCondition &condition : descriptor.predicate) {
        if (!condition.value.isNull())
            query.addBindValue(condition.value);
    }
    exec(query, u"fetch "_s + QLatin1String(entity.name));

    QList<std::shared_ptr<PersistentModel>> result;
    while (query.next()) {
        std::vector<QVariant> values(attributes.size());
        for (std::size_t i = 0; i < attributes.size(); ++i)
            values[i] = fromColumn(query, int(i) + 1, attributes[i].type);
        auto object = materialize(entity, query.value(0).toLongLong(), std::move(values));
        if (!isPending(*object))
            result.append(std::move(object));
    }
    const qsizetype stored = result.size();
    for (const auto &object : pending) {
        if (object->m_state == PersistentModel::State::Deleted)
            continue;
        const bool all = std::all_of(descriptor.predicate.begin(), descriptor.predicate.end(),
                                     [&object](const FetchCondition &c) { return matches(*object, c); });
        if (all)
            result.append(object);
    }
    if (result.size() == stored) {
        // Only stored rows: the database has sorted them already.
        if (descriptor.limit && result.size() > *descriptor.limit)
            result.resize(*descriptor.limit);
        return result;
    }

    const auto before = [&descriptor, attributes](const std::shared_ptr<PersistentModel> &a,
                                                  const std::shared_ptr<PersistentModel> &b) {
        for (const SortKey &key : descriptor.sortBy) {
            const QVariant &x = a->value(key.attribute);
            const QVariant &y = b->value(key.attribute);
            int order = 0;
            if (x.isNull() != y.isNull())
                order = x.isNull() ? -1 : 1;
            else if (!x.isNull())
                order = compareValues(x, y, attributes[std::size_t(key.attribute)].type);
            if (order != 0)
                return key.ascending ? order < 0 : order > 0;
        }
        // Rows in the order they were made: stored ones by key, then pending inserts.
        const bool aNew = a->m_state == PersistentModel::State::Inserted;
        const bool bNew = b->m_state == PersistentModel::State::Inserted;
        if (aNew != bNew)
            return bNew;
        return aNew ? a->m_insertionOrder < b->m_insertionOrder : a->m_key < b->m_key;
    };
    std::stable_sort(result.begin(), result.end(), before);
    if (descriptor.limit && result.size() > *descriptor.limit)
        result.resize(*descriptor.limit);
    return result;
}

std::shared_ptr<StoredConversation> ModelContext::conversationWithKey(qint64 key)
{
    const auto &entity = StoreSchema::storedConversation();
    if (auto known = m_registered[std::size_t(entity.ordinal)].value(key).lock())
        return std::static_pointer_cast<StoredConversation>(known);
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(u"SELECT "_s + columnList(entity) + u" FROM stored_conversation WHERE pk = ?"_s);
    query.addBindValue(key);
    if (!query.exec() || !query.next())
        return nullptr;
    std::vector<QVariant> values(entity.attributes.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = fromColumn(query, int(i), entity.attributes[i].type);
    return std::static_pointer_cast<StoredConversation>(materialize(entity, key, std::move(values)));
}

QList<std::shared_ptr<StoredMessage>> ModelContext::messagesOf(StoredConversation &conversation)
{
    noteExternalChanges();
    if (auto &loaded = conversation.m_messages) {
        if (loaded->hasRemovals) {
            QSet<const StoredMessage *> kept;
            loaded->ordered.removeIf([&loaded, &kept](const std::shared_ptr<StoredMessage> &message) {
                if (!loaded->members.contains(message.get()))
                    return true;
                const auto before = kept.size();
                kept.insert(message.get());
                return kept.size() == before; // a message unlinked and linked again, listed twice
            });
            loaded->hasRemovals = false;
        }
        return loaded->ordered;
    }
    StoredConversation::MessageList loaded;
    if (const auto key = conversation.persistentID()) {
        FetchDescriptor stored;
        stored.predicate = {{StoredMessage::OwningConversation, FetchCondition::Equal, QVariant(*key)}};
        const auto rows = fetch<StoredMessage>(stored);
        for (const auto &message : rows) {
            if (message->belongsTo(conversation) && !loaded.members.contains(message.get())) {
                loaded.members.insert(message.get());
                loaded.ordered.append(message);
            }
        }
    }
    // Pending messages linked to the conversation object before it had a key.
    for (const auto &object : m_tracked) {
        if (&object->entity() != &StoreSchema::storedMessage() || object->isDeleted())
            continue;
        auto message = std::static_pointer_cast<StoredMessage>(object);
        if (message->belongsTo(conversation) && !loaded.members.contains(message.get())) {
            loaded.members.insert(message.get());
            loaded.ordered.append(std::move(message));
        }
    }
    conversation.m_messages = std::move(loaded);
    return conversation.m_messages->ordered;
}

QList<qsizetype> ModelContext::countMessagesNotLocalNotes(const QList<std::shared_ptr<StoredConversation>> &conversations)
{
    noteExternalChanges();
    const bool messagesPending = std::any_of(m_tracked.begin(), m_tracked.end(), [](const auto &object) {
        return &object->entity() == &StoreSchema::storedMessage();
    });
    QList<qsizetype> counts(conversations.size(), 0);
    QHash<qint64, qsizetype> unloaded; // key -> index
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        StoredConversation &conversation = *conversations[i];
        const auto key = conversation.persistentID();
        if (!messagesPending && key && !conversation.m_messages) {
            unloaded.insert(*key, i);
            continue;
        }
        const auto messages = messagesOf(conversation);
        counts[i] = std::count_if(messages.begin(), messages.end(),
                                  [](const auto &message) { return message->isLocalNote() != true; });
    }
    if (unloaded.isEmpty())
        return counts;
    const auto countBy = [this, &unloaded, &counts](const QString &sql, qsizetype sign) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        query.prepare(sql);
        exec(query, u"count messages"_s);
        while (query.next()) {
            const auto index = unloaded.constFind(query.value(0).toLongLong());
            if (index != unloaded.constEnd())
                counts[*index] += sign * query.value(1).toLongLong();
        }
    };
    if (unloaded.size() <= 200) {
        QStringList keys;
        for (auto it = unloaded.cbegin(); it != unloaded.cend(); ++it)
            keys.append(QString::number(it.key())); // our own integers, not outside input
        countBy(u"SELECT conversation, count(*) FROM stored_message WHERE is_local_note IS NOT 1 AND conversation IN ("_s
                    + keys.join(u',') + u") GROUP BY conversation"_s,
                1);
        return counts;
    }
    // A long list: every message counted from the conversation index alone, then the local notes
    // taken off, is faster than looking at each message.
    countBy(u"SELECT conversation, count(*) FROM stored_message GROUP BY conversation"_s, 1);
    countBy(u"SELECT conversation, count(*) FROM stored_message WHERE is_local_note = 1 GROUP BY conversation"_s, -1);
    return counts;
}

std::optional<qint64> ModelContext::highestPositionOf(StoredConversation &conversation)
{
    noteExternalChanges();
    const auto key = conversation.persistentID();
    bool pendingChanges = false;
    std::optional<qint64> pendingHighest;
    if (!conversation.m_messages && key) {
        for (const auto &object : m_tracked) {
            if (&object->entity() != &StoreSchema::storedMessage())
                continue;
            auto &message = static_cast<StoredMessage &>(*object);
            if (!message.belongsTo(conversation))
                continue;
            if (message.m_state != PersistentModel::State::Inserted) {
                pendingChanges = true;
                break;
            }
            pendingHighest = std::max(pendingHighest.value_or(message.position()), message.position());
        }
    }
    if (conversation.m_messages || !key || pendingChanges) {
        messagesOf(conversation);
        auto &list = *conversation.m_messages;
        if (!list.highest) {
            std::optional<qint64> highest;
            for (const auto &message : std::as_const(list.ordered)) {
                if (list.members.contains(message.get()))
                    highest = std::max(highest.value_or(message->position()), message->position());
            }
            list.highest.emplace(highest);
        }
        return *list.highest;
    }
    auto cached = m_storedHighest.find(*key);
    if (cached == m_storedHighest.end()) {
        QSqlQuery query(database());
        query.prepare(u"SELECT max(position) FROM stored_message WHERE conversation = ?"_s);
        query.addBindValue(*key);
        exec(query, u"highest position"_s);
        std::optional<qint64> stored;
        if (query.next() && !query.isNull(0))
            stored = query.value(0).toLongLong();
        cached = m_storedHighest.insert(*key, stored);
    }
    if (!pendingHighest)
        return *cached;
    return std::max(cached->value_or(*pendingHighest), *pendingHighest);
}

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

void ModelContext::relink(StoredMessage &message, StoredConversation *from, StoredConversation *to)
{
    if (from && from->m_messages && from->m_messages->members.remove(&message)) {
        auto &list = *from->m_messages;
        list.hasRemovals = true;
        if (list.highest && *list.highest == message.position())
            list.highest.reset();
    }
    if (to && to->m_messages && !to->m_messages->members.contains(&message)) {
        auto &list = *to->m_messages;
        list.members.insert(&message);
        list.ordered.append(std::static_pointer_cast<StoredMessage>(message.shared_from_this()));
        if (list.highest)
            list.highest.emplace(std::max(list.highest->value_or(message.position()), message.position()));
    }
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

std::optional<QByteArray> ModelContext::readExternal(const QString &name) const
{
    return readFileInside(m_externalFolder, name);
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
        QString placeholders = u"?"_s;
        placeholders += u", ?"_s.repeated(qsizetype(entity.attributes.size()) - 1);
        const QString sql = u"INSERT INTO "_s + QLatin1String(entity.table) + u" ("_s + columnList(entity)
            + u") VALUES ("_s + placeholders + u')';
        auto found = batch.statements.find(sql);
        if (found == batch.statements.end()) {
            QSqlQuery query(database());
            if (!query.prepare(sql))
                throw sqlError(query.lastError(), u"insert "_s + QLatin1String(entity.name));
            found = batch.statements.insert(sql, query);
        }
        QSqlQuery &query = *found;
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
        auto found = batch.statements.find(sql);
        if (found == batch.statements.end()) {
            QSqlQuery query(database());
            if (!query.prepare(sql))
                throw sqlError(query.lastError(), u"update "_s + QLatin1String(entity.name));
            found = batch.statements.insert(sql, query);
        }
        QSqlQuery &query = *found;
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
            QSqlQuery files(database());
            files.prepare(u"SELECT image_data, video_data FROM stored_message WHERE conversation = ?"_s);
            files.addBindValue(object->m_key);
            exec(files, u"external data of deleted messages"_s);
            while (files.next()) {
                for (int i = 0; i < 2; ++i) {
                    if (!files.isNull(i))
                        batch.obsoleteFiles.append(m_externalFolder + u'/' + files.value(i).toString());
                }
            }
        }
        QSqlQuery query(database());
        query.prepare(u"DELETE FROM "_s + QLatin1String(entity.table) + u" WHERE pk = ?"_s);
        query.addBindValue(object->m_key);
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
        batch.statements.clear();
        QSqlQuery commit(db);
        if (!commit.exec(u"COMMIT"_s))
            throw sqlError(commit.lastError(), u"commit"_s);
    } catch (...) {
        batch.statements.clear();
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
    Q_EMIT didSave();
}

std::shared_ptr<PersistentModel> ModelContext::newObject(const EntityDescription &entity)
{
    if (&entity == &StoreSchema::storedConversation())
        return std::shared_ptr<StoredConversation>(new StoredConversation(StoredConversation::FromStore{}));
    if (&entity == &StoreSchema::storedMessage())
        return std::shared_ptr<StoredMessage>(new StoredMessage(StoredMessage::FromStore{}));
    return std::shared_ptr<CloudTask>(new CloudTask(CloudTask::FromStore{}));
}
