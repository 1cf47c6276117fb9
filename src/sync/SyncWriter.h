#pragma once

#include "store/ChatStore.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// Where a write of downloaded chats stands, for whoever watches it on the writer's thread.
enum class SyncWriteStage {
    Starting,   // before the write lock is taken
    Committing, // applied and about to commit, holding the lock
};

// Writes downloaded chats into the store on a connection and a thread of its own, so that a
// pull's writes and their disk flushes never hold the window. Each write holds the database's
// write lock from its first read to its commit: a change the window saves meanwhile waits for
// the commit and lands on top of it, never in the middle.
class SyncWriter final
{
public:
    // Writes into the database at `storeFile`, whose external data live in `externalFolder`.
    SyncWriter(QString storeFile, QString externalFolder);
    ~SyncWriter();
    SyncWriter(const SyncWriter &) = delete;
    SyncWriter &operator=(const SyncWriter &) = delete;

    struct Batch {
        QList<ChatStore::RemoteChat> chats;
        QString account;
        // Server ids whose delete waits to be sent: never made anew.
        QSet<QString> deletedHere;
        // Conversations a window is busy with: left alone.
        QSet<QUuid> busy;
        // Titles given here that the server has not had: kept.
        ChatStore::RenamedHere renamedHere;
    };
    struct Written {
        // One per chat, in the batch's order (ChatStore::applyRemote).
        QList<ChatStore::RemoteApplied> outcomes;
        // Why nothing was written, when it was not.
        std::optional<QString> failure;
    };
    // Applies the chats in one transaction, as durably as any save of the store.
    [[nodiscard]] QFuture<Written> write(Batch batch);

    // Called on the writer's thread at each stage; tests hold a write there.
    void setStageObserver(std::function<void(SyncWriteStage)> observer);

private:
    struct Connection;
    QThreadPool m_thread;
    std::shared_ptr<Connection> m_connection;
};
