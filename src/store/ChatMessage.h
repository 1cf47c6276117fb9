#pragma once

#include "core/RawEnum.h"
#include "store/AIModel.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Who speaks.
enum class MessageRole { User, Assistant };

template <>
struct RawEnum<MessageRole> {
    static constexpr std::array rows{
        RawRow<MessageRole>{MessageRole::User, u"user"},
        RawRow<MessageRole>{MessageRole::Assistant, u"assistant"},
    };
};

// One message of a conversation: what the user typed (with photos attached) or what came back.
struct ChatMessage {
    QUuid id = QUuid::createUuid();
    MessageRole role = MessageRole::User;
    QString content;
    // The model that wrote an assistant reply.
    std::optional<AIModel> respondingModel;
    // Names of a generated picture or video in the media folder.
    std::optional<QString> imageFilename;
    std::optional<QString> videoFilename;
    // Names, in the media folder, of the JPEG photos the user attached, in the order attached.
    QStringList attachments;
    // Made on this computer and never sent to a model.
    bool isLocal = false;

    ChatMessage() = default;
    ChatMessage(MessageRole role, QString content);

    bool operator==(const ChatMessage &) const = default;

    // "id", "role", "content", "attachments" and "isLocal" always; the optional keys when present.
    [[nodiscard]] QJsonObject toJson() const;
    // Fails only on a missing or unreadable "id", "role" or "content"; every other key falls back
    // to absent, empty or false.
    [[nodiscard]] static std::optional<ChatMessage> fromJson(const QJsonValue &value);

    // The "content" of a chat-completions message: the text alone, or for a model that sees
    // pictures a list of parts (the text, then each readable attached photo as a JPEG data URL),
    // or for one that does not the text followed by a note on how many photos it cannot see.
    // Attached files are read anew on every call.
    [[nodiscard]] QJsonValue apiContent(bool modelSeesImages) const;
};
