/*
 * Keeps a row's values in one vector indexed by attribute number and converts them to and from
 * typed values. The typed setters convert and pass on to setValue, which stores a value and tells
 * the context only when it differs; the typed getters read through value() and convert back.
 * External bytes take a side path: new ones wait in m_pendingBytes while the value slot keeps its
 * file name. Without a context, writes are stored but reported to nobody.
 */
#include "store/PersistentModel.h"

#include "core/Uuid.h"
#include "store/ModelContext.h"

namespace storevalue {

QVariant fromDate(const QDateTime &date)
{
    return QVariant(qint64(date.toMSecsSinceEpoch()));
}

// A null value converts to 0 and so gives 1970-01-01 00:00 UTC, not an invalid date; optionalDate
// tests for null first for that reason.
QDateTime toDate(const QVariant &value)
{
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

QVariant fromUuid(const QUuid &uuid)
{
    return QVariant(uuidText(uuid));
}

QUuid toUuid(const QVariant &value)
{
    return parseUuid(value.toString()).value_or(QUuid());
}

} // namespace storevalue

// Both vectors get one empty slot per attribute, so an attribute number is a valid index only for
// its own entity. The description is held by reference and must outlive the object.
PersistentModel::PersistentModel(const EntityDescription &entity)
    : m_entity(entity)
    , m_values(entity.attributes.size())
    , m_pendingBytes(entity.attributes.size())
{
}

PersistentModel::~PersistentModel() = default;

ModelContext *PersistentModel::modelContext() const
{
    return m_context.data();
}

// A pending delete still has its row, so Deleted reports the key too. In the other states m_key is
// held back, as its initial 0 would look like a key.
std::optional<qint64> PersistentModel::persistentID() const
{
    if (m_state == State::Stored || m_state == State::Deleted)
        return m_key;
    return std::nullopt;
}

bool PersistentModel::isDeleted() const
{
    return m_state == State::Deleted || m_state == State::Detached;
}

// m_changed counts only for a Stored row: a pending insert or delete is a change in itself,
// whatever its attributes.
bool PersistentModel::hasChanges() const
{
    return m_state == State::Inserted || m_state == State::Deleted || (m_state == State::Stored && m_changed != 0);
}

void PersistentModel::setValue(int attribute, QVariant value)
{
    QVariant &current = m_values[std::size_t(attribute)];
    // Null is compared separately, so an absent value never passes for a present one that compares
    // equal.
    if (current == value && current.isNull() == value.isNull())
        return;
    current = std::move(value);
    if (m_context)
        m_context->noteChanged(*this, attribute);
}

QString PersistentModel::text(int attribute) const
{
    return value(attribute).toString();
}

std::optional<QString> PersistentModel::optionalText(int attribute) const
{
    const QVariant &v = value(attribute);
    return v.isNull() ? std::nullopt : std::optional(v.toString());
}

QUuid PersistentModel::uuid(int attribute) const
{
    return storevalue::toUuid(value(attribute));
}

// Text that does not parse also reads as none, where uuid() would give the null UUID.
std::optional<QUuid> PersistentModel::optionalUuid(int attribute) const
{
    const QVariant &v = value(attribute);
    return v.isNull() ? std::nullopt : parseUuid(v.toString());
}

QDateTime PersistentModel::date(int attribute) const
{
    return storevalue::toDate(value(attribute));
}

std::optional<QDateTime> PersistentModel::optionalDate(int attribute) const
{
    const QVariant &v = value(attribute);
    return v.isNull() ? std::nullopt : std::optional(storevalue::toDate(v));
}

qint64 PersistentModel::integer(int attribute) const
{
    return value(attribute).toLongLong();
}

std::optional<bool> PersistentModel::optionalBoolean(int attribute) const
{
    const QVariant &v = value(attribute);
    return v.isNull() ? std::nullopt : std::optional(v.toBool());
}

std::optional<QByteArray> PersistentModel::bytes(int attribute) const
{
    // The outer optional tells whether bytes were set since the last save, the inner one whether
    // there are any. Bytes set to none therefore return none here, without a look at the old file.
    if (const auto &pending = m_pendingBytes[std::size_t(attribute)])
        return *pending;
    const QVariant &name = value(attribute);
    if (name.isNull() || !m_context)
        return std::nullopt;
    return m_context->readExternal(name.toString());
}

void PersistentModel::setText(int attribute, const QString &value)
{
    setValue(attribute, QVariant(value));
}

void PersistentModel::setOptionalText(int attribute, const std::optional<QString> &value)
{
    setValue(attribute, value ? QVariant(*value) : QVariant());
}

void PersistentModel::setUuid(int attribute, const QUuid &value)
{
    setValue(attribute, storevalue::fromUuid(value));
}

void PersistentModel::setOptionalUuid(int attribute, const std::optional<QUuid> &value)
{
    setValue(attribute, value ? storevalue::fromUuid(*value) : QVariant());
}

void PersistentModel::setDate(int attribute, const QDateTime &value)
{
    setValue(attribute, storevalue::fromDate(value));
}

void PersistentModel::setOptionalDate(int attribute, const std::optional<QDateTime> &value)
{
    setValue(attribute, value ? storevalue::fromDate(*value) : QVariant());
}

void PersistentModel::setInteger(int attribute, qint64 value)
{
    setValue(attribute, QVariant(value));
}

void PersistentModel::setOptionalBoolean(int attribute, std::optional<bool> value)
{
    setValue(attribute, value ? QVariant(*value) : QVariant());
}

// Makes no comparison, unlike setValue: setting equal bytes again still notes a change.
void PersistentModel::setBytes(int attribute, const std::optional<QByteArray> &value)
{
    // The bytes go to a file of their own at the next save; until then they wait here.
    m_pendingBytes[std::size_t(attribute)] = value;
    if (m_context)
        m_context->noteChanged(*this, attribute);
}
