#pragma once

#include "sync/LocalTurn.h"
#include "sync/SyncedChat.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

// The rules of chat records as the sync server exchanges them. Pure functions: any thread.
namespace ChatSyncFormat {

// What the upload form of a conversation is made from.
struct ChatDraft {
    QString id;
    QString title;
    QString source;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    // In stored order.
    QList<LocalTurn> turns;
};

// The local turns of the synced kind that the server cannot have had, so that its copy leaving
// them out does not mean they were deleted there.
struct Unsent {
    // The conversation's last sync: turns created after it were never uploaded. None: never synced,
    // so no turn was.
    std::optional<qint64> syncedAt;
    // The oldest turns that this device's own upload form leaves out for its caps.
    QSet<QString> leftOut;
};

// Server limits of one uploaded chat.
inline constexpr qsizetype maxMessages = 2000;
inline constexpr qsizetype maxTextUnits = 200'000;
inline constexpr qsizetype maxTitleUnits = 200;
inline constexpr qint64 maxBytes = 1'000'000;

// A date as whole milliseconds since 1970, and back.
[[nodiscard]] qint64 milliseconds(const QDateTime &date);
[[nodiscard]] QDateTime date(qint64 milliseconds);

// A server chat id: 8 to 64 characters, each an ASCII letter or digit, "_" or "-".
[[nodiscard]] bool isValidID(QStringView id);

// The local UUID a server chat or message id stands for, the same on every device: the id itself
// when it is a UUID, else one made from a SHA-256 of it (version 5 and RFC 4122 variant bits).
[[nodiscard]] QUuid localUUID(const QString &remoteID);
// The UUID made from a SHA-256 of the id even when it is a UUID, whose letter case it then keeps
// apart: for a record whose own UUID another record here already has.
[[nodiscard]] QUuid hashedUUID(const QString &remoteID);

// Whether a conversation may be synced: a kind of "chat"; or, stored without a kind, no local
// note and no media without a caption.
[[nodiscard]] bool isSyncable(const std::optional<QString> &kind, const QList<LocalTurn> &turns);

// The text cut to at most `limit` UTF-16 units without splitting a character.
[[nodiscard]] QString prefix(const QString &text, qsizetype limit);

// Bytes of the chat's JSON encoding.
[[nodiscard]] qint64 size(const SyncedChat &chat);

// The upload form within the server's limits (newest 2,000 turns, long texts cut, oldest turns
// dropped until it fits 1,000,000 bytes), each turn's id once; none when nothing is left to upload
// or the id is not valid. A blank title goes up empty.
[[nodiscard]] std::optional<SyncedChat> chat(const ChatDraft &draft);
// The same, off the calling thread when the draft is large; resumes on the calling thread.
[[nodiscard]] QCoro::Task<std::optional<SyncedChat>> chatInBackground(ChatDraft draft);

// Keys of the turns of the synced kind that the draft's upload form leaves out (all of them when
// there is no upload form). Cheap when the chat is clearly within the limits.
[[nodiscard]] QSet<QString> leftOutKeys(const ChatDraft &draft);

// The title a chat takes from its first user message: trimmed, line feeds as spaces, at most 44
// characters and then "…"; "New Chat" when nothing is left.
[[nodiscard]] QString automaticTitle(const QList<SyncedMessage> &messages);

// The server's messages with the local turns that stay. Every server message stands, in the
// server's order, on the local turn whose key is its id, whatever that turn's kind; a local turn
// of the synced kind that the server does not list goes, unless the server cannot have had it
// (`unsent`); every other local turn stays after the synced turn it followed, at the front when
// none did, or at the end when that turn is gone.
[[nodiscard]] QList<MergedTurn> merge(const QList<LocalTurn> &local, const QList<SyncedMessage> &remote,
                                      const Unsent &unsent);

} // namespace ChatSyncFormat
