#pragma once

#include <QSet>
#include <QUuid>

// A window that shows conversations: chat sync asks it which conversations are in use before a
// round pushes or merges them, and tells it what a round changed in the store. Main thread.
class ChatSyncViewer
{
public:
    virtual ~ChatSyncViewer() = default;

    // True while something in the window writes into the conversation.
    [[nodiscard]] virtual bool isBusy(const QUuid &id) const = 0;
    // The round applied the server's changes to the store; at least one set is not empty.
    virtual void chatSyncApplied(const QSet<QUuid> &changed, const QSet<QUuid> &deleted) = 0;
};
