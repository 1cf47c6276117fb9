#pragma once

#include "core/Notifier.h"
#include "sync/ChatSyncViewer.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

class ChatStore;
class ChatSync;

// One device's chats, driven step by step: the real conversation store and sync engine of this
// process, changed and read the way the application's window would. Each step is a JSON object
// with a "step" name; its answer is a JSON object with "ok" and what the step reports.
class SyncDriver final : public QObject, public ChatSyncViewer
{
    Q_OBJECT

public:
    SyncDriver(ChatStore &store, ChatSync &sync, QObject *parent = nullptr);

    // Runs one step to its end. Steps:
    //   new     {title, texts[], kind?, count?}  a conversation of those turns (user first, then
    //           alternating), or of `count` numbered turns; its id as "chat"
    //   add     {chat, text, role?}              one more turn (an assistant's by default)
    //   rename  {chat, title}                    the user's own title
    //   delete  {chat, stopAt?}                  deleted as the window deletes it; with stopAt
    //                                            ("deleting" or "deleted") the process is killed
    //                                            at that point of the deletion
    //   busy    {chat, busy}                     the window writes into the chat, or stops
    //   sync    {wait?}                          a round now, awaited with any it asked for;
    //                                            "problem" and "account" after it; with wait
    //                                            false it answers at once, the round running on
    //   dump    {}                               every conversation with its rows and turns
    QCoro::Task<QJsonObject> run(QJsonObject step);

    [[nodiscard]] bool isBusy(const QUuid &id) const override;
    void chatSyncApplied(const QSet<QUuid> &changed, const QSet<QUuid> &deleted) override;

private:
    [[nodiscard]] QJsonObject dump();

    ChatStore &m_store;
    ChatSync &m_sync;
    QSet<QUuid> m_busy;
    Notifier m_roundEnded;
};
