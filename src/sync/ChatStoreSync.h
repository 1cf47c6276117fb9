#pragma once

#include "store/ChatStore.h"
#include "sync/ChatSyncFormat.h"

// One conversation as chat sync sees it.
struct ChatStore::SyncCandidate {
    QUuid id;
    // Its id on the wire: the stored server id, else the UUID in upper case.
    QString syncID;
    LocalChatState state;

    bool operator==(const SyncCandidate &) const = default;
};

// A server chat to apply, and the conversation its id named here when it was asked for, if any:
// that one is the chat's, unless it has gone since.
struct ChatStore::RemoteChat {
    SyncedChat chat;
    std::optional<QUuid> named;
};
