#pragma once

#include "store/ChatStore.h"

#include <QHash>
#include <QUuid>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

// Titles the user gave conversations here that the server has not had yet. Chat sync keeps them
// on the main thread; its writer's thread reads them while it applies the server's copies.
class SyncRenames final
{
public:
    // A rename here at `at` (ms); a later one keeps the title the first one replaced.
    void note(const QUuid &id, qint64 at, const QString &before);
    [[nodiscard]] std::optional<ChatStore::Rename> find(const QUuid &id) const;
    // Forgets the conversation's rename when it is no later than `upTo` (ms), or whatever its time
    // when none is given; whether it did.
    bool forget(const QUuid &id, std::optional<qint64> upTo = std::nullopt);

    // As the user defaults keep them, and back.
    [[nodiscard]] QVariantMap toVariant() const;
    void setVariant(const QVariantMap &stored);

    // The lookup a store's apply takes; it keeps these renames alive while it is used.
    [[nodiscard]] static ChatStore::RenamedHere lookup(std::shared_ptr<const SyncRenames> renames);

private:
    mutable std::mutex m_lock;
    QHash<QUuid, ChatStore::Rename> m_renames;
};
