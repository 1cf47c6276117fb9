#pragma once

#include "store/StoreSchema.h"

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class ModelContext;

// A row of the local database as an object of one model context. Its values are the row's
// backing data (one QVariant per attribute, in the column's form); the typed accessors of each
// model convert on the way in and out. Writing a value that differs marks the attribute changed
// for the next save and tells the context's observers. Two objects of one context stand for the
// same row exactly when they are the same object; the record's `id` may repeat across rows.
class PersistentModel : public std::enable_shared_from_this<PersistentModel>
{
public:
    virtual ~PersistentModel();
    PersistentModel(const PersistentModel &) = delete;
    PersistentModel &operator=(const PersistentModel &) = delete;

    [[nodiscard]] const EntityDescription &entity() const { return m_entity; }
    // The row's key once it has been saved; none while its insert is pending.
    [[nodiscard]] std::optional<qint64> persistentID() const;
    [[nodiscard]] ModelContext *modelContext() const;
    // Deleted in its context, saved or not.
    [[nodiscard]] bool isDeleted() const;
    // Inserted, changed or deleted since the last save.
    [[nodiscard]] bool hasChanges() const;

    // The backing value of one attribute, in its column's form.
    [[nodiscard]] const QVariant &value(int attribute) const { return m_values[std::size_t(attribute)]; }

protected:
    explicit PersistentModel(const EntityDescription &entity);

    void setValue(int attribute, QVariant value);

    [[nodiscard]] QString text(int attribute) const;
    [[nodiscard]] std::optional<QString> optionalText(int attribute) const;
    [[nodiscard]] QUuid uuid(int attribute) const;
    [[nodiscard]] std::optional<QUuid> optionalUuid(int attribute) const;
    [[nodiscard]] QDateTime date(int attribute) const;
    [[nodiscard]] std::optional<QDateTime> optionalDate(int attribute) const;
    [[nodiscard]] qint64 integer(int attribute) const;
    [[nodiscard]] std::optional<bool> optionalBoolean(int attribute) const;
    // External bytes: the pending value if one was set, else the file's content; none when absent.
    [[nodiscard]] std::optional<QByteArray> bytes(int attribute) const;

    void setText(int attribute, const QString &value);
    void setOptionalText(int attribute, const std::optional<QString> &value);
    void setUuid(int attribute, const QUuid &value);
    void setOptionalUuid(int attribute, const std::optional<QUuid> &value);
    void setDate(int attribute, const QDateTime &value);
    void setOptionalDate(int attribute, const std::optional<QDateTime> &value);
    void setInteger(int attribute, qint64 value);
    void setOptionalBoolean(int attribute, std::optional<bool> value);
    void setBytes(int attribute, const std::optional<QByteArray> &value);

private:
    friend class ModelContext;

    enum class State {
        New,      // not inserted into a context yet
        Inserted, // insert pending
        Stored,   // saved row (changed attributes are in m_changed)
        Deleted,  // delete pending
        Detached, // deleted and saved, or inserted and deleted again
    };

    const EntityDescription &m_entity;
    std::vector<QVariant> m_values;
    // External bytes set since the last save, by attribute.
    std::vector<std::optional<std::optional<QByteArray>>> m_pendingBytes;
    quint32 m_changed = 0;
    qint64 m_key = 0;
    quint64 m_insertionOrder = 0;
    State m_state = State::New;
    bool m_tracked = false;
    QPointer<ModelContext> m_context;
};

namespace storevalue {
// The column forms of typed values.
[[nodiscard]] QVariant fromDate(const QDateTime &date);
[[nodiscard]] QDateTime toDate(const QVariant &value);
[[nodiscard]] QVariant fromUuid(const QUuid &uuid);
// The null UUID for a text that is none.
[[nodiscard]] QUuid toUuid(const QVariant &value);
} // namespace storevalue
