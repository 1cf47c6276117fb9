// The model context's reads: fetches by descriptor, a conversation's messages, counts and positions.
#include "store/ModelContext.h"

#include "store/StoreSql.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include <QScopeGuard>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;
using namespace StoreSql;

namespace {
// A column as its attribute's value: none for NULL. The driver's value is kept when it already
// has the attribute's form.
QVariant fromColumn(const QSqlQuery &query, int index, AttributeType type)
{
    // The type check comes after the null test because an empty QVariant is how the rest of the
    // code recognises an absent value: matches() and the sort in fetchObjects() ask isNull() first
    // and convert only what is present.
    QVariant raw = query.value(index);
    if (raw.isNull())
        return {};
    switch (type) {
    case AttributeType::Date:
    case AttributeType::Integer:
    case AttributeType::Reference:
        return raw.typeId() == QMetaType::LongLong ? raw : QVariant(raw.toLongLong());
    case AttributeType::Boolean:
        // Booleans come back from the column as numbers, so a stored 0 becomes false and 1, or
        // another nonzero number, becomes true.
        return QVariant(raw.toLongLong() != 0);
    case AttributeType::Uuid:
    case AttributeType::Text:
    case AttributeType::ExternalBytes:
        return raw.typeId() == QMetaType::QString ? raw : QVariant(raw.toString());
    }
    return raw;
}

// Orders two present values of one attribute type (text by UTF-16, numbers and Booleans by value).
int compareValues(const QVariant &a, const QVariant &b, AttributeType type)
{
    switch (type) {
    case AttributeType::Date:
    case AttributeType::Integer:
    case AttributeType::Reference:
    case AttributeType::Boolean: {
        // Both sides are converted here, so a condition may hold an int or a bool while the object
        // holds a qint64; false and true compare as 0 and 1. The comparison is done with < and >
        // because a subtraction such as x - y could overflow for values far apart.
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case AttributeType::Uuid:
    case AttributeType::Text:
    case AttributeType::ExternalBytes:
        // QString::compare is case-sensitive by default, so "B" sorts before "a".
        return QString::compare(a.toString(), b.toString());
    }
    return 0;
}

// The in-memory twin of the WHERE clause built by selectQuery(). fetchObjects() uses it for
// objects with pending changes and the SQL for the rest, so the two must agree on every operator
// and on absent values; a change to one needs the same change in the other.
bool matches(const PersistentModel &object, const FetchCondition &condition)
{
    const QVariant &value = object.value(condition.attribute);
    const AttributeType type = object.entity().attributes[std::size_t(condition.attribute)].type;
    // A null condition is settled before anything is compared, because toLongLong() or toString()
    // would turn it into 0 or empty text, which a present value could equal.
    if (condition.value.isNull()) {
        if (condition.op == FetchCondition::Equal)
            return value.isNull();
        if (condition.op == FetchCondition::NotEqual)
            return !value.isNull();
        return false;
    }
    // With the condition present and the object's value absent the answer is false even for
    // NotEqual, as NULL != 5 does not select a row in SQL.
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

// The operator with its placeholder, to be put straight after a column name. Conditions with a
// null value don't come here: selectQuery() writes those without a placeholder, since a comparison
// with a bound NULL is never true in SQL.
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

// Builds the SQL text from the entity's table and column names and binds only the condition
// values. The text is therefore the same for fetches that differ just in those values, and
// statement() can hand out the one it prepared earlier. The query comes back executed but not yet
// stepped, and the caller must finish() it when done, or the kept statement still counts as being
// read.
std::shared_ptr<QSqlQuery> ModelContext::selectQuery(const EntityDescription &entity, const FetchDescriptor &descriptor,
                                    const QString &columns, qsizetype extra)
{
    const auto &attributes = entity.attributes;
    QString sql = u"SELECT pk, "_s + columns + u" FROM "_s + QLatin1String(entity.table);
    QStringList where;
    for (const FetchCondition &condition : descriptor.predicate) {
        const QString column = QLatin1String(attributes[std::size_t(condition.attribute)].column);
        // Each condition gives exactly one term. A null value has its own forms: IS NULL, IS NOT
        // NULL, or the constant 0 for the ordering operators, which makes the whole AND false just
        // as matches() returns false.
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
    // The key comes last as the tie-breaker, so rows equal in every sort key, or fetched without
    // any, have a fixed order. The sort in fetchObjects() ends with the same rule.
    order.append(u"pk"_s);
    sql += u" ORDER BY "_s + order.join(u", "_s);
    // The limit is part of the text and not bound, so each different sum of limit and extra rows
    // is a statement of its own among the kept ones.
    if (descriptor.limit)
        sql += u" LIMIT %1"_s.arg(*descriptor.limit + extra);

    auto query = statement(sql, u"fetch "_s + QLatin1String(entity.name));
    // Placeholders are numbered by the conditions that have one, not by their place in the
    // predicate. For a = 5, b = null, c > 7 the text is "a = ? AND b IS NULL AND c > ?", and 5 is
    // bound at 0 and 7 at 1. The null test must stay in step with the one that wrote the terms.
    int bound = 0;
    for (const FetchCondition &condition : descriptor.predicate) {
        if (!condition.value.isNull())
            query->bindValue(bound++, condition.value);
    }
    exec(*query, u"fetch "_s + QLatin1String(entity.name));
    return query;
}

namespace {
// Appends the rows of `query`, its primary key first and then `attributes`' columns, to `fetched`.
void appendFetchedRows(QSqlQuery &query, const EntityDescription &entity, const QList<int> &attributes,
                       FetchedValues &fetched)
{
    // Column 0 is the key, so attribute i is read from column i + 1. The values are appended row
    // by row without gaps, absent ones as empty variants, because FetchedValues::at() finds a cell
    // by row * width + column.
    while (query.next()) {
        for (qsizetype i = 0; i < attributes.size(); ++i)
            fetched.values.append(fromColumn(query, int(i) + 1, entity.attributes[std::size_t(attributes[i])].type));
        fetched.keys.append(query.value(0).toLongLong());
    }
}
} // namespace

FetchedValues ModelContext::fetchValues(const EntityDescription &entity, const FetchDescriptor &descriptor,
                                        const QList<int> &attributes)
{
    FetchedValues fetched;
    fetched.width = attributes.size();
    // Deleting a conversation takes its messages along, yet their rows stay in the database until
    // the save. The direct read would still return them, so a pending conversation deletion sends
    // message fetches through fetchObjects(), which leaves them out. Entities are compared by
    // address: each has one description.
    const bool messagesGoing = &entity == &StoreSchema::storedMessage() && !pendingConversationDeletions().isEmpty();
    if (hasChanges(entity) || messagesGoing) {
        // Pending objects are judged on their values in memory, as fetch() judges them.
        const auto objects = fetchObjects(entity, descriptor);
        fetched.values.reserve(objects.size() * fetched.width);
        fetched.keys.reserve(objects.size());
        for (const auto &object : objects) {
            for (const int attribute : attributes)
                fetched.values.append(object->value(attribute));
            // An object whose insert is pending has no key yet, so its entry is empty; the entry
            // is still appended to keep keys and rows parallel, as size() counts the keys.
            fetched.keys.append(object->persistentID());
        }
        return fetched;
    }
    // fetchObjects() does this itself on the other path. Here it has to be asked for, so that a
    // change by another connection is noticed by plain value reads too.
    noteExternalChanges();
    QStringList columns;
    for (const int attribute : attributes)
        columns.append(QLatin1String(entity.attributes[std::size_t(attribute)].column));
    const auto selected = selectQuery(entity, descriptor, columns.join(u", "_s), 0);
    QSqlQuery &query = *selected;
    // Runs on every way out, an exception included, and before the shared pointer to the query
    // goes, so the kept statement is free for the next fetch of the same text.
    const auto done = qScopeGuard([&query] { query.finish(); });
    appendFetchedRows(query, entity, attributes, fetched);
    return fetched;
}

FetchedValues ModelContext::conversationValuesChangedSinceSync(const QList<int> &attributes)
{
    const auto &entity = StoreSchema::storedConversation();
    // The same test as the WHERE clause further down, for conversations judged in memory. Synced
    // at 100 and updated at 150 counts as changed; synced and updated both at 150 does not.
    const auto changed = [](const QVariant &updatedAt, const QVariant &syncedAt) {
        return syncedAt.isNull() || syncedAt.toLongLong() < updatedAt.toLongLong();
    };
    FetchedValues fetched;
    fetched.width = attributes.size();
    if (hasChanges(entity)) {
        // Pending conversations are judged on their values in memory, as fetch() judges them.
        QList<int> asked = attributes;
        // The three attributes needed for the decision are read behind the caller's own. With two
        // attributes asked for, the id is in column 2, updatedAt in 3 and syncedAt in 4; only the
        // first two columns are copied to the result.
        asked << StoredConversation::Id << StoredConversation::UpdatedAt << StoredConversation::SyncedAt;
        const qsizetype id = attributes.size();
        // An empty descriptor gives all conversations, stored ones by key and then pending
        // inserts. That order is what makes the first row met for an id the one with the lowest
        // key, as min(pk) picks it in the SQL.
        const FetchedValues all = fetchValues(entity, {}, asked);
        QSet<QString> seen;
        for (qsizetype row = 0; row < all.size(); ++row) {
            const QString rowID = all.at(row, id).toString();
            if (seen.contains(rowID))
                continue;
            // The id is noted before the row is tested for changes. If the first row of an id is
            // in sync, a later row with the same id is therefore skipped as well, even when that
            // one has changed.
            seen.insert(rowID);
            if (!changed(all.at(row, id + 1), all.at(row, id + 2)))
                continue;
            for (qsizetype i = 0; i < attributes.size(); ++i)
                fetched.values.append(all.at(row, i));
            fetched.keys.append(all.keys.at(row));
        }
        return fetched;
    }
    noteExternalChanges();
    QStringList columns;
    for (const int attribute : attributes)
        columns.append(QLatin1String(entity.attributes[std::size_t(attribute)].column));
    // The subquery looks for the lowest key among all rows of the id, not only the changed ones,
    // so a changed duplicate does not stand in for an unchanged first row. Inside it the bare id
    // belongs to the inner table, c.id to the row being tested.
    const QString sql = u"SELECT pk, "_s + columns.join(u", "_s)
        + u" FROM stored_conversation AS c WHERE (c.synced_at IS NULL OR c.synced_at < c.updated_at) "
          "AND c.pk = (SELECT min(pk) FROM stored_conversation WHERE id = c.id) ORDER BY c.pk"_s;
    const auto selected = statement(sql, u"conversations changed since their sync"_s);
    QSqlQuery &query = *selected;
    exec(query, u"conversations changed since their sync"_s);
    const auto done = qScopeGuard([&query] { query.finish(); });
    appendFetchedRows(query, entity, attributes, fetched);
    return fetched;
}

QSet<qint64> ModelContext::pendingConversationDeletions() const
{
    QSet<qint64> keys;
    for (const auto &object : m_tracked) {
        // Only m_tracked has to be searched, because an object with a pending delete is held there
        // until it is saved.
        if (&object->entity() == &StoreSchema::storedConversation() && object->m_state == PersistentModel::State::Deleted)
            keys.insert(object->m_key);
    }
    return keys;
}

bool ModelContext::hasChanges(const EntityDescription &entity) const
{
    return std::any_of(m_tracked.begin(), m_tracked.end(), [&entity](const auto &object) {
        return &object->entity() == &entity && object->hasChanges();
    });
}

// Merges two sources: rows from the database for objects without pending changes, and the tracked
// objects of the entity judged on their values in memory. Stored rows are turned into objects
// first, then matching pending ones are appended, and the whole is sorted again only if some were.
// The limit is applied last, after both sources are together.
QList<std::shared_ptr<PersistentModel>> ModelContext::fetchObjects(const EntityDescription &entity,
                                                                  const FetchDescriptor &descriptor)
{
    noteExternalChanges();
    const auto attributes = entity.attributes;
    // Objects with pending changes are judged on their values in memory, not on their rows; the
    // database is asked for enough rows that skipping theirs still leaves `limit`.
    std::vector<std::shared_ptr<PersistentModel>> pending;
    for (const auto &object : m_tracked) {
        if (&object->entity() == &entity && object->m_state != PersistentModel::State::Detached)
            pending.push_back(object);
    }
    // Message rows of conversations whose deletion is pending go with them; without them the
    // database cannot count the limit.
    const QSet<qint64> goneOwners =
        &entity == &StoreSchema::storedMessage() ? pendingConversationDeletions() : QSet<qint64>();
    // The caller's descriptor stays untouched, since its limit is still needed to cut the merged
    // result.
    FetchDescriptor asked = descriptor;
    if (!goneOwners.isEmpty())
        asked.limit.reset();
    // Each pending object can make at most one row be skipped. With a limit of 10 and 3 pending
    // objects the database is asked for 13 rows, so at least 10 usable ones remain if there are
    // that many. Pending inserts have no row and only make the read a little longer; the surplus
    // is cut at the end.
    const auto selected = selectQuery(entity, asked, columnList(entity), qsizetype(pending.size()));
    QSqlQuery &query = *selected;
    const auto done = qScopeGuard([&query] { query.finish(); });

    QList<std::shared_ptr<PersistentModel>> result;
    while (query.next()) {
        std::vector<QVariant> values(attributes.size());
        for (std::size_t i = 0; i < attributes.size(); ++i)
            values[i] = fromColumn(query, int(i) + 1, attributes[i].type);
        // Decided on the raw column values, before they are moved into materialize(), so a message
        // that goes with its conversation does not become an object here. Messages without an
        // owner are kept.
        if (!goneOwners.isEmpty()) {
            const QVariant &owner = values[std::size_t(StoredMessage::OwningConversation)];
            if (!owner.isNull() && goneOwners.contains(owner.toLongLong()))
                continue;
        }
        auto object = materialize(entity, query.value(0).toLongLong(), std::move(values));
        // The row of a pending object shows its last saved state, which may match when the object
        // no longer does, or the reverse. It is left out here and the object gets its turn in the
        // loop over `pending`, which also keeps it from being listed twice.
        if (!isPending(*object))
            result.append(std::move(object));
    }
    const qsizetype stored = result.size();
    for (const auto &object : pending) {
        if (object->m_state == PersistentModel::State::Deleted)
            continue;
        // The original predicate is applied in full, as the database has not judged these values.
        // An empty predicate matches every object.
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
            // An absent value counts as smaller than a present one, so it comes first when
            // ascending and last when descending, as the database orders NULL. Two absent values
            // are equal and leave the decision to the next key.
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
        // If just one of the two is a pending insert, the stored one goes first: its row already
        // has a key, and the new one gets its own only at the save. Between two inserts the
        // insertion order decides, between two stored objects the key.
        if (aNew != bNew)
            return bNew;
        return aNew ? a->m_insertionOrder < b->m_insertionOrder : a->m_key < b->m_key;
    };
    std::stable_sort(result.begin(), result.end(), before);
    if (descriptor.limit && result.size() > *descriptor.limit)
        result.resize(*descriptor.limit);
    return result;
}

// Gives the registered object if it is still alive, so the context keeps to one object per row,
// and otherwise reads the row and materializes it. Returns null when no row has the key and also
// when the query fails; callers cannot tell the two apart.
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
    // This SELECT has no leading pk, so attribute i is in column i, not i + 1 as in the fetches.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = fromColumn(query, int(i), entity.attributes[i].type);
    return std::static_pointer_cast<StoredConversation>(materialize(entity, key, std::move(values)));
}

QList<std::shared_ptr<StoredMessage>> ModelContext::messagesOf(StoredConversation &conversation)
{
    // Must come before m_messages is looked at: noticing a foreign change makes the context forget
    // loaded relationships, and the list is then built anew below.
    noteExternalChanges();
    if (auto &loaded = conversation.m_messages) {
        // Unlinked messages leave `members` but stay in `ordered` until the next read, which
        // clears them all in one pass. The set decides who belongs, the list only gives the order.
        // With A, B, A listed and both still members, the first A is kept and the result is A, B.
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
    // Collected in a local list and stored only when complete, so an exception during the fetch
    // leaves the conversation unloaded and not half loaded.
    StoredConversation::MessageList loaded;
    // Without a key no stored row can refer to the conversation, so only the pending messages
    // below are left to look at.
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
        // The fetch above compares the owner's key, which a message linked to a still unsaved
        // conversation cannot have. Here the link itself is asked through belongsTo(); the check
        // against `members` drops those the fetch has already found.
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

bool ModelContext::messagesPending() const
{
    // Being tracked is enough, whatever the kind of change and whichever conversation the message
    // belongs to.
    return std::any_of(m_tracked.begin(), m_tracked.end(), [](const auto &object) {
        return &object->entity() == &StoreSchema::storedMessage();
    });
}

bool ModelContext::onlyStoredMessages(const StoredConversation &conversation) const
{
    // Deliberately coarse: one pending message of another conversation already makes this false.
    // The caller then takes the slower way through messagesOf(), which gives the same answer.
    return conversation.persistentID() && !conversation.m_messages && !messagesPending();
}

QList<qsizetype> ModelContext::countMessagesNotLocalNotes(const QList<std::shared_ptr<StoredConversation>> &conversations)
{
    noteExternalChanges();
    QList<qsizetype> counts(conversations.size(), 0);
    QList<qint64> unloadedKeys;
    // Runs parallel to `unloadedKeys` and remembers where each count belongs. If conversations 0
    // and 2 are unloaded, it holds 0 and 2, and the two counts of the query go to those places
    // while 1 is counted from its objects.
    QList<qsizetype> unloadedAt;
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        StoredConversation &conversation = *conversations[i];
        if (onlyStoredMessages(conversation)) {
            unloadedKeys.append(*conversation.persistentID());
            unloadedAt.append(i);
            continue;
        }
        const auto messages = messagesOf(conversation);
        // Compared with true, so a message whose flag is absent counts as no local note, in line
        // with IS NOT 1 in the SQL.
        counts[i] = std::count_if(messages.begin(), messages.end(),
                                  [](const auto &message) { return message->isLocalNote() != true; });
    }
    const QList<qsizetype> stored = countStoredMessagesNotLocalNotes(unloadedKeys);
    for (qsizetype i = 0; i < unloadedAt.size(); ++i)
        counts[unloadedAt[i]] = stored[i];
    return counts;
}

QList<qsizetype> ModelContext::countMessagesNotLocalNotes(const QList<qint64> &keys)
{
    noteExternalChanges();
    if (messagesPending()) {
        // Pending messages count as this context sees them: through the conversations' objects.
        QList<std::shared_ptr<StoredConversation>> conversations;
        conversations.reserve(keys.size());
        for (const qint64 key : keys) {
            auto conversation = conversationWithKey(key);
            if (!conversation)
                return countStoredMessagesNotLocalNotes(keys);
            conversations.append(std::move(conversation));
        }
        return countMessagesNotLocalNotes(conversations);
    }
    return countStoredMessagesNotLocalNotes(keys);
}

QList<qsizetype> ModelContext::countStoredMessagesNotLocalNotes(const QList<qint64> &keys)
{
    // GROUP BY gives no row for a conversation without messages, so its count has to start at 0
    // here.
    QList<qsizetype> counts(keys.size(), 0);
    if (keys.isEmpty())
        return counts;
    QHash<qint64, qsizetype> unloaded; // key -> index
    unloaded.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        unloaded.insert(keys[i], i);
    const auto countBy = [this, &unloaded, &counts](const QString &sql, qsizetype sign) {
        // A query of its own and not one from statement(): the short form has the keys in its
        // text, so keeping it would add a prepared statement for each different list.
        QSqlQuery query(database());
        query.setForwardOnly(true);
        query.prepare(sql);
        exec(query, u"count messages"_s);
        while (query.next()) {
            // The long form reads the groups of all conversations, including those nobody asked
            // about; they are passed over here.
            const auto index = unloaded.constFind(query.value(0).toLongLong());
            if (index != unloaded.constEnd())
                counts[*index] += sign * query.value(1).toLongLong();
        }
    };
    if (unloaded.size() <= 200) {
        QStringList list;
        for (auto it = unloaded.cbegin(); it != unloaded.cend(); ++it)
            list.append(QString::number(it.key())); // our own integers, not outside input
        countBy(u"SELECT conversation, count(*) FROM stored_message WHERE is_local_note IS NOT 1 AND conversation IN ("_s
                    + list.join(u',') + u") GROUP BY conversation"_s,
                1);
        return counts;
    }
    // A long list: every message counted from the conversation index alone, then the local notes
    // taken off, is faster than looking at each message.
    countBy(u"SELECT conversation, count(*) FROM stored_message GROUP BY conversation"_s, 1);
    // Notes are subtracted by the negative sign: 12 messages with 3 local notes give 12 - 3 = 9. A
    // NULL flag is not matched by = 1 and stays counted, so both forms agree.
    countBy(u"SELECT conversation, count(*) FROM stored_message WHERE is_local_note = 1 GROUP BY conversation"_s, -1);
    return counts;
}

QStringList ModelContext::messageMediaFilenames(StoredConversation &conversation)
{
    noteExternalChanges();
    QStringList names;
    if (!onlyStoredMessages(conversation)) {
        const auto messages = messagesOf(conversation);
        for (const auto &message : messages)
            names.append(message->mediaFilenames());
        return names;
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // Messages without media are dropped by the database already. The key order is the order
    // messagesOf() gives stored messages, so the names come out in the same sequence on both
    // paths.
    query.prepare(u"SELECT image_filename, video_filename, attachments_json FROM stored_message WHERE conversation = ? "
                  "AND (image_filename IS NOT NULL OR video_filename IS NOT NULL OR attachments_json IS NOT NULL) "
                  "ORDER BY pk"_s);
    query.addBindValue(*conversation.persistentID());
    exec(query, u"media of messages"_s);
    // Keeps NULL apart from empty text, which toString() alone would merge.
    const auto text = [&query](int column) {
        return query.isNull(column) ? std::nullopt : std::optional(query.value(column).toString());
    };
    while (query.next())
        names.append(StoredMessage::mediaFilenames(text(0), text(1), text(2)));
    return names;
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
            // A pending insert can only raise the highest position, so it can be combined with the
            // stored one. A changed or deleted message may be the very one that holds the stored
            // maximum: if that is 7 and its message is going, 7 is no longer right. Then the
            // loaded messages must be asked.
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
        // Two levels of optional: the outer one says whether the highest has been worked out, the
        // inner one whether there is a message at all. An empty conversation is thus remembered
        // too, not searched again on each call.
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
        // max() without GROUP BY returns one row even when no message matches, holding NULL. That
        // is kept as an empty entry, so a conversation without messages is not queried again while
        // the entry stays.
        if (query.next() && !query.isNull(0))
            stored = query.value(0).toLongLong();
        cached = m_storedHighest.insert(*key, stored);
    }
    if (!pendingHighest)
        return *cached;
    // Only the returned value includes the pending inserts; the cache keeps what is stored. Stored
    // 7 and pending 9 give 9, and with nothing stored the pending 9 stands in for both sides.
    return std::max(cached->value_or(*pendingHighest), *pendingHighest);
}
