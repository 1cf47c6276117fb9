#pragma once

#include <QString>
#include <QUuid>

// Who hears of what a conversation store changed and deleted on this computer: chat sync, which
// sits above the store and is handed in where the store is made.
class ChatChangeListener
{
public:
    virtual ~ChatChangeListener() = default;

    // A conversation was saved, appended to or had messages removed.
    virtual void localChange(const QUuid &id) = 0;
    // The user gave the conversation another title, at `at` (ms, its change time); `before` is the
    // title it had. Told before the save, so a write of chat sync never misses it.
    virtual void localRename(const QUuid &id, qint64 at, const QString &before) = 0;
    // A synced conversation is about to be deleted, under the account it belonged to: told before
    // the deletion is saved, so that its server delete is kept whatever stops the process.
    virtual void localDelete(const QString &syncID, const QString &account) = 0;
};
