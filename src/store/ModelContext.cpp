/*
 * Keeps the in-memory objects of one database connection in step with their rows. m_registered
 * holds weak pointers by entity and row key, so materialize() gives the same live object for the
 * same row, while m_tracked holds strong pointers to what was inserted, changed or deleted. An
 * object goes from New to Inserted through insert(), or starts as Stored when it comes from a row;
 * deletion makes it Deleted or, if it was only inserted, Detached. relink() updates a
 * conversation's loaded message list, and noteExternalChanges() drops such lists when another
 * connection has written.
 */
#include "store/ModelContext.h"

#include "core/SafeFile.h"
#include "store/CloudTask.h"
#include "store/StoreSql.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace StoreSql;

PersistenceError::PersistenceError(QString description, QString detail)
    : VantryError(description)
    , m_detail(detail.isEmpty() ? std::move(description) : std::move(detail))
{
}

ModelContext::ModelContext(QString connectionName, QString externalFolder, QObject *parent)
    : QObject(parent)
    , m_connectionName(std::move(connectionName))
    , m_externalFolder(std::move(externalFolder))
    , m_registered(StoreSchema::entities().size())
    , m_insertSql(StoreSchema::entities().size())
{
    noteExternalChanges();
}

ModelContext::~ModelContext() = default;

QSqlDatabase ModelContext::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

std::shared_ptr<QSqlQuery> ModelContext::statement(const QString &sql, const QString &what)
{
    // A statement still being stepped must not be run again, so a nested call with the same SQL
    // gets a query of its own, which is not cached while the first one is.
    if (const auto found = m_statements.constFind(sql); found != m_statements.constEnd() && !(*found)->isActive())
        return *found;
    auto query = std::make_shared<QSqlQuery>(database());
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        throw sqlError(query->lastError(), what);
    // Fetches with limits make statements of many texts; start over now and then.
    if (m_statements.size() >= 200)
        m_statements.clear();
    if (!m_statements.contains(sql))
        m_statements.insert(sql, query);
    return query;
}

bool ModelContext::noteExternalChanges()
{
    std::shared_ptr<QSqlQuery> query;
    try {
        query = statement(u"PRAGMA data_version"_s, u"data version"_s);
    } catch (const PersistenceError &) {
        return false;
    }
    const bool read = query->exec() && query->next();
    const qint64 version = read ? query->value(0).toLongLong() : 0;
    // Ends the read so that statement() can hand out the same query next time.
    query->finish();
    if (!read)
        return false;
    // SQLite changes data_version when another connection commits, not for this connection's own
    // commits: after 7, reading 7 means nothing new and 8 means the caches may be stale.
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
    // The strong pointer keeps a changed object alive even if nobody else holds it, and the flag
    // keeps it from being listed twice. The object must already be owned by a shared_ptr.
    m_tracked.push_back(object.shared_from_this());
}

void ModelContext::noteChanged(PersistentModel &object, int attribute)
{
    if (&object.entity() == &StoreSchema::storedMessage() && attribute == StoredMessage::Position) {
        const auto owner = static_cast<StoredMessage &>(object).m_conversation.lock();
        // The moved message may have held the highest position or may now pass it, so the number
        // is forgotten.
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
        // The conversation may have been set while the message was New; this makes sure its loaded
        // list has the message, and relink() ignores one that is already there.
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
        if (onlyStoredMessages(conversation)) {
            // Nothing about them is in memory but objects someone still holds: those go too,
            // the rest by the cascade alone.
            const qint64 key = *conversation.persistentID();
            std::vector<std::shared_ptr<PersistentModel>> held;
            for (const auto &weak : std::as_const(m_registered[std::size_t(StoreSchema::storedMessage().ordinal)])) {
                auto message = weak.lock();
                if (!message)
                    continue;
                const QVariant &owner = message->value(StoredMessage::OwningConversation);
                // A null owner would read as 0 in toLongLong(), hence the separate test.
                if (!owner.isNull() && owner.toLongLong() == key)
                    held.push_back(std::move(message));
            }
            for (const auto &message : held)
                markDeleted(*message);
        } else {
            const auto messages = messagesOf(conversation);
            for (const auto &message : messages)
                markDeleted(*message);
        }
        StoredConversation::MessageList none;
        // highest has two levels: empty outside means not known, empty inside means known that
        // there are no messages. emplace() sets the second.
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
    // It has no row yet, so there is nothing to remove from the database.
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
                // A null variant can equal one that holds an empty text, so nullness is compared
                // as well.
                if (current == values[i] && current.isNull() == values[i].isNull())
                    continue;
                current = std::move(values[i]);
                // Sent in the middle of the loop: a listener that reads later attributes still
                // sees their old values.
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

void ModelContext::relink(StoredMessage &message, StoredConversation *from, StoredConversation *to)
{
    // Only members loses the message here; ordered still lists it, and hasRemovals records that.
    if (from && from->m_messages && from->m_messages->members.remove(&message)) {
        auto &list = *from->m_messages;
        list.hasRemovals = true;
        // With highest at 7, removing position 3 keeps it, while removing 7 makes it unknown until
        // it is worked out again.
        if (list.highest && *list.highest == message.position())
            list.highest.reset();
    }
    if (to && to->m_messages && !to->m_messages->members.contains(&message)) {
        auto &list = *to->m_messages;
        list.members.insert(&message);
        list.ordered.append(std::static_pointer_cast<StoredMessage>(message.shared_from_this()));
        // With highest at 4, adding position 7 gives 7 and adding 2 keeps 4; for a list known to
        // be empty the message's own position is taken.
        if (list.highest)
            list.highest.emplace(std::max(list.highest->value_or(message.position()), message.position()));
    }
}

std::optional<QByteArray> ModelContext::readExternal(const QString &name) const
{
    return readFileInside(m_externalFolder, name);
}

std::shared_ptr<PersistentModel> ModelContext::newObject(const EntityDescription &entity)
{
    if (&entity == &StoreSchema::storedConversation())
        return std::shared_ptr<StoredConversation>(new StoredConversation(StoredConversation::FromStore{}));
    if (&entity == &StoreSchema::storedMessage())
        return std::shared_ptr<StoredMessage>(new StoredMessage(StoredMessage::FromStore{}));
    // Any entity other than the two above ends up as a CloudTask, so a new entity needs its own
    // branch. std::make_shared could not reach this private constructor.
    return std::shared_ptr<CloudTask>(new CloudTask(CloudTask::FromStore{}));
}
