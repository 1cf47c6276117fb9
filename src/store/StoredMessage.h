#pragma once

#include "store/ChatMessage.h"
#include "store/PersistentModel.h"

#include <QStringList>

#include <memory>

class StoredConversation;

// One message of a stored conversation. A generated picture or video is copied into the row when
// it is made and written back to the media folder when the file has gone missing.
class StoredMessage final : public PersistentModel
{
public:
    enum Attribute {
        Id,
        RoleRaw,
        Content,
        RespondingModelSlug,
        Position,
        CreatedAt,
        ImageFilename,
        VideoFilename,
        ImageData,
        VideoData,
        AttachmentsJSON,
        IsLocalNote,
        SyncID,
        OwningConversation, // the conversation relationship
    };

    [[nodiscard]] static const EntityDescription &entityDescription();

    // A new random id, the role "user", empty content, position 0, created now.
    StoredMessage();
    // The row of a message at a position: its fields, the bytes of its picture and video files
    // from the media folder, and its attachment names as JSON. Not linked to a conversation yet.
    StoredMessage(const ChatMessage &message, qint64 position);

    [[nodiscard]] QUuid id() const { return uuid(Id); }
    void setId(const QUuid &value) { setUuid(Id, value); }
    [[nodiscard]] QString roleRaw() const { return text(RoleRaw); }
    void setRoleRaw(const QString &value) { setText(RoleRaw, value); }
    [[nodiscard]] QString content() const { return text(Content); }
    void setContent(const QString &value) { setText(Content, value); }
    [[nodiscard]] std::optional<QString> respondingModelSlug() const { return optionalText(RespondingModelSlug); }
    void setRespondingModelSlug(const std::optional<QString> &value) { setOptionalText(RespondingModelSlug, value); }
    [[nodiscard]] qint64 position() const { return integer(Position); }
    void setPosition(qint64 value) { setInteger(Position, value); }
    [[nodiscard]] QDateTime createdAt() const { return date(CreatedAt); }
    void setCreatedAt(const QDateTime &value) { setDate(CreatedAt, value); }
    [[nodiscard]] std::optional<QString> imageFilename() const { return optionalText(ImageFilename); }
    void setImageFilename(const std::optional<QString> &value) { setOptionalText(ImageFilename, value); }
    [[nodiscard]] std::optional<QString> videoFilename() const { return optionalText(VideoFilename); }
    void setVideoFilename(const std::optional<QString> &value) { setOptionalText(VideoFilename, value); }
    // Kept in files of their own beside the database; read when asked for.
    [[nodiscard]] std::optional<QByteArray> imageData() const { return bytes(ImageData); }
    void setImageData(const std::optional<QByteArray> &value) { setBytes(ImageData, value); }
    [[nodiscard]] std::optional<QByteArray> videoData() const { return bytes(VideoData); }
    void setVideoData(const std::optional<QByteArray> &value) { setBytes(VideoData, value); }
    [[nodiscard]] std::optional<QString> attachmentsJSON() const { return optionalText(AttachmentsJSON); }
    void setAttachmentsJSON(const std::optional<QString> &value) { setOptionalText(AttachmentsJSON, value); }
    [[nodiscard]] std::optional<bool> isLocalNote() const { return optionalBoolean(IsLocalNote); }
    void setIsLocalNote(std::optional<bool> value) { setOptionalBoolean(IsLocalNote, value); }
    [[nodiscard]] std::optional<QString> syncID() const { return optionalText(SyncID); }
    void setSyncID(const std::optional<QString> &value) { setOptionalText(SyncID, value); }

    // The owning conversation; set after both rows are in the same context.
    [[nodiscard]] std::shared_ptr<StoredConversation> conversation();
    void setConversation(const std::shared_ptr<StoredConversation> &conversation);

    // The attachment names decoded from attachmentsJSON; empty when absent or unreadable.
    [[nodiscard]] QStringList attachments() const;
    // Every media file the message names: picture, video, then the attachments.
    [[nodiscard]] QStringList mediaFilenames() const;
    // The same from the row's columns.
    [[nodiscard]] static QStringList mediaFilenames(const std::optional<QString> &imageFilename,
                                                    const std::optional<QString> &videoFilename,
                                                    const std::optional<QString> &attachmentsJSON);
    // The row as a message, after writing a missing picture or video file back from the row.
    [[nodiscard]] ChatMessage snapshot() const;

private:
    friend class ModelContext;
    struct FromStore {};
    explicit StoredMessage(FromStore);

    // Whether this message belongs to `conversation`, as linked in memory or stored.
    [[nodiscard]] bool belongsTo(const StoredConversation &conversation) const;
    void restoreMissingFile(int nameAttribute, int dataAttribute) const;
    [[nodiscard]] static QStringList attachments(const std::optional<QString> &json);

    std::weak_ptr<StoredConversation> m_conversation;
};
