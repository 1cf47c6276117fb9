#pragma once

#include <QStringList>

#include <span>


// How one attribute of a row is kept. Every stored value travels as the QVariant of its column:
// texts and UUIDs (upper-case text) as QString, dates as milliseconds since 1970 (UTC) and
// integers as qint64, Booleans as bool, external bytes as the name of the file that holds them,
// and a reference as the referenced row's key. An absent value is a null QVariant.
enum class AttributeType { Uuid, Text, Date, Integer, Boolean, ExternalBytes, Reference };

struct AttributeDescription {
    const char *name;   // the model's attribute name
    const char *column; // its column
    AttributeType type;
    bool optional;
};

struct EntityDescription {
    int ordinal; // the entity's place in the schema
    const char *name;
    const char *table;
    std::span<const AttributeDescription> attributes;
};

struct SchemaVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    bool operator==(const SchemaVersion &) const = default;
    [[nodiscard]] QString text() const;
};

// The whole local database in one place: its version, its three entities and the SQL that makes
// their tables. The models read their attribute lists from here.
namespace StoreSchema {

inline constexpr SchemaVersion version{1, 0, 0};

[[nodiscard]] const EntityDescription &storedConversation();
[[nodiscard]] const EntityDescription &storedMessage();
[[nodiscard]] const EntityDescription &cloudTask();
// In schema order: StoredConversation, StoredMessage, CloudTask.
[[nodiscard]] std::span<const EntityDescription *const> entities();

// The statements that make an empty database of this version, the version mark included.
[[nodiscard]] QStringList creationStatements();

// Indexes added after the schema's version was fixed: made when missing at every open, so older
// builds still open the database.
[[nodiscard]] QStringList upkeepStatements();

// The version as SQLite's user_version keeps it (0 for a database without our schema).
[[nodiscard]] int encodedVersion(const SchemaVersion &version);
[[nodiscard]] SchemaVersion decodedVersion(int userVersion);

} // namespace StoreSchema
