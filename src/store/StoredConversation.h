#pragma once

#include "store/Conversation.h"
#include "store/PersistentModel.h"

#include <QList>
#include <QSet>

#include <memory>
#include <optional>

class StoredMessage;

// One conversation in the local database. Its messages go with it when it is deleted.
class StoredConversation final : public PersistentModel
{
public:
    enum Attribute {
        Id,
        Title,
        CreatedAt,
        UpdatedAt,
        PendingPlanRequest,
        PendingPlanText,
        CustomTitle,
        ContextSummaryText,
        ContextSummaryThrough,
        KindRaw,
        SyncAccount,
        SyncID,
        SyncSource,
        SyncedAt,
    };

    [[nodiscard]] static const EntityDescription &entityDescription();

    // A new random id, the title "New Chat", both times now and no other value.
    StoredConversation();
    StoredConversation(const QUuid &id, const QString &title, const QDateTime &createdAt, const QDateTime &updatedAt);

    [[nodiscard]] QUuid id() const { return uuid(Id); }
    void setId(const QUuid &value) { setUuid(Id, value); }
    [[nodiscard]] QString title() const { return text(Title); }
    void setTitle(const QString &value) { setText(Title, value); }
    [[nodiscard]] QDateTime createdAt() const { return date(CreatedAt); }
    void setCreatedAt(const QDateTime &value) { setDate(CreatedAt, value); }
    // The time of the last stored change; lists of conversations sort on it.
    [[nodiscard]] QDateTime updatedAt() const { return date(UpdatedAt); }
    void setUpdatedAt(const QDateTime &value) { setDate(UpdatedAt, value); }
    [[nodiscard]] std::optional<QString> pendingPlanRequest() const { return optionalText(PendingPlanRequest); }
    void setPendingPlanRequest(const std::optional<QString> &value) { setOptionalText(PendingPlanRequest, value); }
    [[nodiscard]] std::optional<QString> pendingPlanText() const { return optionalText(PendingPlanText); }
    void setPendingPlanText(const std::optional<QString> &value) { setOptionalText(PendingPlanText, value); }
    [[nodiscard]] std::optional<QString> customTitle() const { return optionalText(CustomTitle); }
    void setCustomTitle(const std::optional<QString> &value) { setOptionalText(CustomTitle, value); }
    [[nodiscard]] std::optional<QString> contextSummaryText() const { return optionalText(ContextSummaryText); }
    void setContextSummaryText(const std::optional<QString> &value) { setOptionalText(ContextSummaryText, value); }
    [[nodiscard]] std::optional<QUuid> contextSummaryThrough() const { return optionalUuid(ContextSummaryThrough); }
    void setContextSummaryThrough(const std::optional<QUuid> &value) { setOptionalUuid(ContextSummaryThrough, value); }
    // The raw value of the chat's ChatKind; none when it was stored without one.
    [[nodiscard]] std::optional<QString> kindRaw() const { return optionalText(KindRaw); }
    void setKindRaw(const std::optional<QString> &value) { setOptionalText(KindRaw, value); }
    // Chat sync's columns.
    [[nodiscard]] std::optional<QString> syncAccount() const { return optionalText(SyncAccount); }
    void setSyncAccount(const std::optional<QString> &value) { setOptionalText(SyncAccount, value); }
    [[nodiscard]] std::optional<QString> syncID() const { return optionalText(SyncID); }
    void setSyncID(const std::optional<QString> &value) { setOptionalText(SyncID, value); }
    [[nodiscard]] std::optional<QString> syncSource() const { return optionalText(SyncSource); }
    void setSyncSource(const std::optional<QString> &value) { setOptionalText(SyncSource, value); }
    [[nodiscard]] std::optional<QDateTime> syncedAt() const { return optionalDate(SyncedAt); }
    void setSyncedAt(const std::optional<QDateTime> &value) { setOptionalDate(SyncedAt, value); }

    // A plan only when both of its columns are present; writing none clears both.
    [[nodiscard]] std::optional<PendingPlan> pendingPlan() const;
    void setPendingPlan(const std::optional<PendingPlan> &plan);
    // A summary only when both of its columns are present; writing none clears both.
    [[nodiscard]] std::optional<ContextSummary> contextSummary() const;
    void setContextSummary(const std::optional<ContextSummary> &summary);

    // The message rows in no particular order; empty until the conversation is in a context.
    [[nodiscard]] QList<std::shared_ptr<StoredMessage>> messages();
    // The message rows by position, equal positions by creation time, then in the order they
    // were made; a new list on each call.
    [[nodiscard]] QList<std::shared_ptr<StoredMessage>> orderedMessages();
    // The highest position among the messages; none when there are none. Kept as messages come
    // and go, so asking costs nothing once the messages are loaded.
    [[nodiscard]] std::optional<qint64> highestPosition();

private:
    friend class ModelContext;
    struct FromStore {};
    explicit StoredConversation(FromStore);

    // The loaded relationship. Membership is kept in a set; removals take effect in `ordered`
    // at the next read, so unlinking many messages stays linear.
    struct MessageList {
        QList<std::shared_ptr<StoredMessage>> ordered;
        QSet<const StoredMessage *> members;
        bool hasRemovals = false;
        // Unknown until asked for after a removal or a change of position.
        std::optional<std::optional<qint64>> highest;
    };
    // The messages loaded from the database with the pending ones; none until first read.
    std::optional<MessageList> m_messages;
};
