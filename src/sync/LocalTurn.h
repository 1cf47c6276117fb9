#pragma once

#include "sync/SyncedChat.h"

#include <QString>

#include <optional>
#include <variant>

// One stored message as chat sync sees it; never encoded.
struct LocalTurn {
    // The message's server id when it came with one, else its UUID in upper case.
    QString key;
    QString role;
    QString text;
    // Creation time, ms since 1970.
    qint64 at = 0;
    std::optional<QString> model;
    // A note made on this computer that never travels.
    bool isLocalNote = false;
    // Carries a picture, a video or attached files.
    bool hasMedia = false;
    // Came from the server, or went up to it and was taken: the server leaving it out means it
    // was deleted there, whatever its time.
    bool fromServer = false;

    bool operator==(const LocalTurn &) const = default;

    // Of the kind this device sends of its own: not a note, role "user" or "assistant", text not blank.
    [[nodiscard]] bool isSyncedKind() const;
    // Goes up with the chat: of the synced kind, or one that came from the server, whatever its
    // role and text, which goes back as it came.
    [[nodiscard]] bool travels() const { return !isLocalNote && (fromServer || isSyncedKind()); }
};

// One place of a merged conversation: a server message, with the key of the local turn that is
// the same message when there is one...
struct RemoteTurn {
    SyncedMessage message;
    std::optional<QString> keepsLocal;

    bool operator==(const RemoteTurn &) const = default;
};
// ...or a local turn that stays, by its key.
struct KeptTurn {
    QString key;

    bool operator==(const KeptTurn &) const = default;
};
using MergedTurn = std::variant<RemoteTurn, KeptTurn>;

// A local conversation's standing with the server.
struct LocalChatState {
    // The account it is synced with; none before it has one.
    std::optional<QString> account;
    qint64 updatedAt = 0;
    // When it was last in step with the server; none if never.
    std::optional<qint64> syncedAt;
    // Changed since its last sync, and of a kind that syncs.
    bool syncable = false;

    bool operator==(const LocalChatState &) const = default;
};
