/*
 * Describes the database twice, as constant attribute tables for the C++ side and as SQL text for
 * SQLite, and the two must agree on column names. Models pick up their entity through the accessor
 * functions and address its attributes by position. A new database needs the creation statements,
 * run in order, and then the upkeep statements, since the index on sync_id appears only there. The
 * version travels as a single integer that encodedVersion packs and decodedVersion splits.
 */
#include "store/StoreSchema.h"

#include <array>

using namespace Qt::StringLiterals;

QString SchemaVersion::text() const
{
    return u"%1.%2.%3"_s.arg(major).arg(minor).arg(patch);
}

namespace StoreSchema {
namespace {
using T = AttributeType;
// These name the two values of AttributeDescription::optional, which is why required is false.
constexpr bool required = false;
constexpr bool optional = true;

// The order must match StoredConversation::Attribute, whose enumerators serve as indexes: Title is
// 1 and so means the second entry here. An attribute inserted in the middle of only one of the two
// lists would shift every later one onto the wrong column. An entry marked required has a NOT NULL
// column in the table's SQL.
constexpr std::array conversationAttributes{
    AttributeDescription{"id", "id", T::Uuid, required},
    AttributeDescription{"title", "title", T::Text, required},
    AttributeDescription{"createdAt", "created_at", T::Date, required},
    AttributeDescription{"updatedAt", "updated_at", T::Date, required},
    AttributeDescription{"pendingPlanRequest", "pending_plan_request", T::Text, optional},
    AttributeDescription{"pendingPlanText", "pending_plan_text", T::Text, optional},
    AttributeDescription{"customTitle", "custom_title", T::Text, optional},
    AttributeDescription{"contextSummaryText", "context_summary_text", T::Text, optional},
    AttributeDescription{"contextSummaryThrough", "context_summary_through", T::Uuid, optional},
    AttributeDescription{"kindRaw", "kind_raw", T::Text, optional},
    AttributeDescription{"syncAccount", "sync_account", T::Text, optional},
    AttributeDescription{"syncID", "sync_id", T::Text, optional},
    AttributeDescription{"syncSource", "sync_source", T::Text, optional},
    AttributeDescription{"syncedAt", "synced_at", T::Date, optional},
};

// The last entry, conversation, holds the pk of the owning row and not its UUID, as UUIDs may
// repeat. Its foreign key removes the messages along with their conversation, which SQLite does
// only on connections that have foreign keys switched on.
constexpr std::array messageAttributes{
    AttributeDescription{"id", "id", T::Uuid, required},
    AttributeDescription{"roleRaw", "role_raw", T::Text, required},
    AttributeDescription{"content", "content", T::Text, required},
    AttributeDescription{"respondingModelSlug", "responding_model_slug", T::Text, optional},
    AttributeDescription{"position", "position", T::Integer, required},
    AttributeDescription{"createdAt", "created_at", T::Date, required},
    AttributeDescription{"imageFilename", "image_filename", T::Text, optional},
    AttributeDescription{"videoFilename", "video_filename", T::Text, optional},
    AttributeDescription{"imageData", "image_data", T::ExternalBytes, optional},
    AttributeDescription{"videoData", "video_data", T::ExternalBytes, optional},
    AttributeDescription{"attachmentsJSON", "attachments_json", T::Text, optional},
    AttributeDescription{"isLocalNote", "is_local_note", T::Boolean, optional},
    AttributeDescription{"syncID", "sync_id", T::Text, optional},
    AttributeDescription{"conversation", "conversation", T::Reference, optional},
};

// Here conversationID is a plain UUID text without a foreign key, so deleting a conversation row
// leaves its tasks in place.
constexpr std::array taskAttributes{
    AttributeDescription{"id", "id", T::Uuid, required},
    AttributeDescription{"prompt", "prompt", T::Text, required},
    AttributeDescription{"modelSlug", "model_slug", T::Text, required},
    AttributeDescription{"statusRaw", "status_raw", T::Text, required},
    AttributeDescription{"responseText", "response_text", T::Text, optional},
    AttributeDescription{"errorText", "error_text", T::Text, optional},
    AttributeDescription{"createdAt", "created_at", T::Date, required},
    AttributeDescription{"completedAt", "completed_at", T::Date, optional},
    AttributeDescription{"conversationID", "conversation_id", T::Uuid, optional},
    AttributeDescription{"deviceID", "device_id", T::Text, required},
};

constexpr EntityDescription conversationEntity{0, "StoredConversation", "stored_conversation", conversationAttributes};
constexpr EntityDescription messageEntity{1, "StoredMessage", "stored_message", messageAttributes};
constexpr EntityDescription taskEntity{2, "CloudTask", "cloud_task", taskAttributes};
// Each entity sits at the index given by its ordinal; keep the two in step when adding one.
constexpr std::array<const EntityDescription *, 3> allEntities{&conversationEntity, &messageEntity, &taskEntity};

// Every table keys its rows by "pk", the row's identity, never reused; "id" is the record's own
// UUID and may repeat. External bytes live in files beside the database; their columns hold the file names.
constexpr const char *tables[] = {
    R"(CREATE TABLE stored_conversation (
        pk INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL,
        title TEXT NOT NULL,
        created_at INTEGER NOT NULL,
        updated_at INTEGER NOT NULL,
        pending_plan_request TEXT,
        pending_plan_text TEXT,
        custom_title TEXT,
        context_summary_text TEXT,
        context_summary_through TEXT,
        kind_raw TEXT,
        sync_account TEXT,
        sync_id TEXT,
        sync_source TEXT,
        synced_at INTEGER))",
    "CREATE INDEX stored_conversation_by_id ON stored_conversation (id)",
    "CREATE INDEX stored_conversation_by_updated_at ON stored_conversation (updated_at)",
    R"(CREATE TABLE stored_message (
        pk INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL,
        role_raw TEXT NOT NULL,
        content TEXT NOT NULL,
        responding_model_slug TEXT,
        position INTEGER NOT NULL,
        created_at INTEGER NOT NULL,
        image_filename TEXT,
        video_filename TEXT,
        image_data TEXT,
        video_data TEXT,
        attachments_json TEXT,
        is_local_note INTEGER,
        sync_id TEXT,
        conversation INTEGER REFERENCES stored_conversation (pk) ON DELETE CASCADE))",
    "CREATE INDEX stored_message_by_conversation ON stored_message (conversation)",
    R"(CREATE TABLE cloud_task (
        pk INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL,
        prompt TEXT NOT NULL,
        model_slug TEXT NOT NULL,
        status_raw TEXT NOT NULL,
        response_text TEXT,
        error_text TEXT,
        created_at INTEGER NOT NULL,
        completed_at INTEGER,
        conversation_id TEXT,
        device_id TEXT NOT NULL))",
    "CREATE INDEX cloud_task_by_device ON cloud_task (device_id, status_raw)",
};
} // namespace

const EntityDescription &storedConversation()
{
    return conversationEntity;
}

const EntityDescription &storedMessage()
{
    return messageEntity;
}

const EntityDescription &cloudTask()
{
    return taskEntity;
}

std::span<const EntityDescription *const> entities()
{
    return allEntities;
}

// Meant for an empty database: the CREATE statements have no IF NOT EXISTS and fail if a table is
// already there.
QStringList creationStatements()
{
    QStringList statements;
    for (const char *statement : tables)
        statements.append(QString::fromLatin1(statement));
    statements.append(u"PRAGMA user_version = %1"_s.arg(encodedVersion(version)));
    return statements;
}

// IF NOT EXISTS makes these harmless to repeat. The version mark is left alone here, and any
// statement added must also tolerate being run again.
QStringList upkeepStatements()
{
    // Chat sync looks conversations up by their server id.
    return {u"CREATE INDEX IF NOT EXISTS stored_conversation_by_sync_id ON stored_conversation (sync_id)"_s};
}

// Gives minor and patch three decimal digits each: 1.2.3 becomes 1002003. Both must stay below
// 1000, or they spill into the next part: 1.1000.0 would give 2000000, the same as 2.0.0. With
// that kept, a major up to 2146 fits a 32-bit int.
int encodedVersion(const SchemaVersion &v)
{
    return v.major * 1000000 + v.minor * 1000 + v.patch;
}

// Undoes encodedVersion by integer division: 1002003 gives 1, then 1002 % 1000 = 2, then 3. An
// unmarked database's 0 gives 0.0.0.
SchemaVersion decodedVersion(int userVersion)
{
    return {userVersion / 1000000, userVersion / 1000 % 1000, userVersion % 1000};
}

} // namespace StoreSchema
