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
