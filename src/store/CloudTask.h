/*
 * Gives typed access to the values of one background request. The getters and setters hand an
 * Attribute number to PersistentModel, so the class declares no data of its own. New requests come
 * from the public constructors with their starting values; rows read from the database come
 * through ModelContext, which uses the private constructor and then puts the row's values in.
 */
#pragma once

#include "store/PersistentModel.h"

#include <memory>

// One background request: "pending" when made, then "running", then "complete" or "failed".
class CloudTask final : public PersistentModel
{
public:
    // ModelContext reports value i of a row as attribute i, so this order must follow the order of
    // the row's values. It marks a change as 1u << attribute: StatusRaw is 3, so its bit is 8, and
    // the numbers must stay below 32.
    enum Attribute {
        Id,
        Prompt,
        ModelSlug,
        StatusRaw,
        ResponseText,
        ErrorText,
        CreatedAt,
        CompletedAt,
        ConversationID,
        DeviceID,
    };

    [[nodiscard]] static const EntityDescription &entityDescription();

    // A new random id, "pending", created now, empty texts.
    CloudTask();
    CloudTask(const QString &prompt, const QString &modelSlug, const std::optional<QUuid> &conversationID,
              const QString &deviceID);

    [[nodiscard]] QUuid id() const { return uuid(Id); }
    void setId(const QUuid &value) { setUuid(Id, value); }
    [[nodiscard]] QString prompt() const { return text(Prompt); }
    void setPrompt(const QString &value) { setText(Prompt, value); }
    [[nodiscard]] QString modelSlug() const { return text(ModelSlug); }
    void setModelSlug(const QString &value) { setText(ModelSlug, value); }
    [[nodiscard]] QString statusRaw() const { return text(StatusRaw); }
    void setStatusRaw(const QString &value) { setText(StatusRaw, value); }
    [[nodiscard]] std::optional<QString> responseText() const { return optionalText(ResponseText); }
    void setResponseText(const std::optional<QString> &value) { setOptionalText(ResponseText, value); }
    [[nodiscard]] std::optional<QString> errorText() const { return optionalText(ErrorText); }
    void setErrorText(const std::optional<QString> &value) { setOptionalText(ErrorText, value); }
    [[nodiscard]] QDateTime createdAt() const { return date(CreatedAt); }
    void setCreatedAt(const QDateTime &value) { setDate(CreatedAt, value); }
    [[nodiscard]] std::optional<QDateTime> completedAt() const { return optionalDate(CompletedAt); }
    void setCompletedAt(const std::optional<QDateTime> &value) { setOptionalDate(CompletedAt, value); }
    [[nodiscard]] std::optional<QUuid> conversationID() const { return optionalUuid(ConversationID); }
    void setConversationID(const std::optional<QUuid> &value) { setOptionalUuid(ConversationID, value); }
    // The computer that started the task; only that one resumes it.
    [[nodiscard]] QString deviceID() const { return text(DeviceID); }
    void setDeviceID(const QString &value) { setText(DeviceID, value); }

private:
    friend class ModelContext;
    // The private tag keeps other code from making a task without an id or status;
    // ModelContext::newObject() reaches it as a friend.
    struct FromStore {};
    explicit CloudTask(FromStore);
};
