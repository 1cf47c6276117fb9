/*
 * Converts between chat messages and their rows, and links each row to its conversation. A
 * ChatMessage comes in through the constructor and goes out through snapshot, which first puts
 * back media files that have gone missing. The link to the conversation exists twice, as a weak
 * pointer to the object and as the key in the row; the pointer is asked first, because an unsaved
 * conversation has no key.
 */
#include "store/StoredMessage.h"

#include "store/GeneratedImageStore.h"
#include "store/ModelContext.h"
#include "store/StoredConversation.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

using namespace Qt::StringLiterals;

const EntityDescription &StoredMessage::entityDescription()
{
    return StoreSchema::storedMessage();
}

StoredMessage::StoredMessage(FromStore)
    : PersistentModel(entityDescription())
{
}

// Fills the required columns, so the other constructor can delegate here and then overwrite them;
// the optional ones stay null.
StoredMessage::StoredMessage()
    : PersistentModel(entityDescription())
{
    setId(QUuid::createUuid());
    setRoleRaw(u"user"_s);
    setContent(QString());
    setPosition(0);
    setCreatedAt(QDateTime::currentDateTimeUtc());
}

StoredMessage::StoredMessage(const ChatMessage &message, qint64 position)
    : StoredMessage()
{
    setId(message.id);
    setRoleRaw(message.role == MessageRole::Assistant ? u"assistant"_s : u"user"_s);
    setContent(message.content);
    setRespondingModelSlug(message.respondingModel ? std::optional(rawValue(*message.respondingModel))
                                                   : std::nullopt);
    setPosition(position);
    setImageFilename(message.imageFilename);
    setVideoFilename(message.videoFilename);
    // A picture is also kept in the row, to restore its file; a video is kept once, in the media
    // folder only, as a copy would double its size on disk.
    if (message.imageFilename)
        setImageData(GeneratedImageStore::read(*message.imageFilename));
    // No attachments leaves the column null, which attachments() reads back as an empty list.
    if (!message.attachments.isEmpty()) {
        const QByteArray json = QJsonDocument(QJsonArray::fromStringList(message.attachments)).toJson(QJsonDocument::Compact);
        setAttachmentsJSON(QString::fromUtf8(json));
    }
    // Only true is written; snapshot takes the null of other messages as false.
    if (message.isLocal)
        setIsLocalNote(true);
}

// Uses the live link if there is one, else looks the key up in the context and remembers the
// result. The link is weak, so a message does not keep its conversation alive.
std::shared_ptr<StoredConversation> StoredMessage::conversation()
{
    if (auto linked = m_conversation.lock())
        return linked;
    const QVariant &key = value(OwningConversation);
    ModelContext *context = modelContext();
    if (key.isNull() || !context)
        return nullptr;
    auto found = context->conversationWithKey(key.toLongLong());
    m_conversation = found;
    return found;
}

void StoredMessage::setConversation(const std::shared_ptr<StoredConversation> &conversation)
{
    // Resolved before the link is overwritten, since relink needs the old owner; the shared
    // pointer also keeps that owner alive until then.
    const auto previous = this->conversation();
    if (previous == conversation)
        return;
    m_conversation = conversation;
    const std::optional<qint64> key = conversation ? conversation->persistentID() : std::nullopt;
    // This has to be a copy: value() returns a reference to the slot that setValue is about to
    // overwrite.
    const QVariant previousKey = value(OwningConversation);
    // A conversation whose insert is pending has no key yet; the save writes it.
    setValue(OwningConversation, key ? QVariant(*key) : QVariant());
    ModelContext *context = modelContext();
    if (!context)
        return;
    // Moving between two unsaved conversations leaves the key null both times, so setValue sees no
    // difference and reports nothing. The change is noted here instead, or the new owner would go
    // unreported.
    if (value(OwningConversation) == previousKey)
        context->noteChanged(*this, OwningConversation);
    context->relink(*this, previous.get(), conversation.get());
}

// Answers without loading the conversation. A live link decides by object identity; the keys are
// compared only without one, and an owner that has no key then never matches.
bool StoredMessage::belongsTo(const StoredConversation &owner) const
{
    if (const auto linked = m_conversation.lock())
        return linked.get() == &owner;
    const QVariant &key = value(OwningConversation);
    const auto ownerKey = owner.persistentID();
    return !key.isNull() && ownerKey && key.toLongLong() == *ownerKey;
}

QStringList StoredMessage::attachments() const
{
    return attachments(attachmentsJSON());
}

// All or nothing: malformed JSON, a non-array or a single element that is not a string gives an
// empty list, so ["a.png", 3] yields no names at all.
QStringList StoredMessage::attachments(const std::optional<QString> &json)
{
    if (!json)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8());
    if (!document.isArray())
        return {};
    QStringList names;
    const QJsonArray array = document.array();
    for (const QJsonValue &element : array) {
        if (!element.isString())
            return {};
        names.append(element.toString());
    }
    return names;
}

QStringList StoredMessage::mediaFilenames() const
{
    return mediaFilenames(imageFilename(), videoFilename(), attachmentsJSON());
}

// Picture first, then video, then attachments; a name that occurs twice is listed twice.
QStringList StoredMessage::mediaFilenames(const std::optional<QString> &imageFilename,
                                          const std::optional<QString> &videoFilename,
                                          const std::optional<QString> &attachmentsJSON)
{
    QStringList names;
    if (imageFilename)
        names.append(*imageFilename);
    if (videoFilename)
        names.append(*videoFilename);
    names.append(attachments(attachmentsJSON));
    return names;
}

// Writes the row's bytes back to the media file. The checks run from cheap to costly, so the bytes
// are read only when the file is really missing, and an existing file is left as it is. Failures
// are silent, and the file then stays missing.
void StoredMessage::restoreMissingFile(int nameAttribute, int dataAttribute) const
{
    const auto name = optionalText(nameAttribute);
    if (!name)
        return;
    const auto path = GeneratedImageStore::filePath(*name);
    if (!path || QFileInfo::exists(*path))
        return;
    const auto data = bytes(dataAttribute);
    if (!data)
        return;
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a short write
    // leaves no partial media file behind.
    QSaveFile file(*path);
    if (file.open(QIODevice::WriteOnly) && file.write(*data) == data->size())
        file.commit();
}

ChatMessage StoredMessage::snapshot() const
{
    // Done before the names are copied, so that the files they refer to exist where the row can
    // supply them. A video without bytes in its row cannot be restored this way.
    restoreMissingFile(ImageFilename, ImageData);
    restoreMissingFile(VideoFilename, VideoData);

    ChatMessage message;
    message.id = id();
    // Any stored role other than "user" reads as Assistant.
    message.role = roleRaw() == u"user"_s ? MessageRole::User : MessageRole::Assistant;
    message.content = content();
    if (const auto slug = respondingModelSlug())
        message.respondingModel = fromRaw<AIModel>(*slug);
    message.imageFilename = imageFilename();
    message.videoFilename = videoFilename();
    message.attachments = attachments();
    message.isLocal = isLocalNote().value_or(false);
    return message;
}
