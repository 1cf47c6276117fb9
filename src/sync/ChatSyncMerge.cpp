#include "sync/ChatSyncFormat.h"

#include <QHash>

#include <vector>

namespace ChatSyncFormat {

QList<MergedTurn> merge(const QList<LocalTurn> &local, const QList<SyncedMessage> &remote, const Unsent &unsent)
{
    QSet<QString> listed;
    for (const SyncedMessage &message : remote)
        listed.insert(message.id);
    // A turn the server lists is that message, whatever its kind here. One that came from the
    // server and is no longer listed was deleted there, whatever its time. A turn this device
    // wrote goes only when it was sent: marked so, or (written before turns were marked) made at
    // or before the last sync; one the server cannot have had stays like a turn that never travels.
    std::vector<bool> travels;
    travels.reserve(std::size_t(local.size()));
    for (const LocalTurn &turn : local) {
        const bool sentBeforeMarks = turn.isSyncedKind() && !unsent.leftOut.contains(turn.key) && unsent.syncedAt
            && turn.at <= *unsent.syncedAt;
        const bool synced = listed.contains(turn.key) || (!turn.isLocalNote && turn.fromServer) || sentBeforeMarks;
        travels.push_back(synced);
    }

    // Each turn that stays hangs on the last synced turn before it (its anchor).
    QSet<QString> syncedKeys;
    QList<QString> leading;
    QHash<QString, QList<QString>> following;
    std::optional<QString> anchor;
    for (qsizetype i = 0; i < local.size(); ++i) {
        const QString &key = local[i].key;
        if (travels[std::size_t(i)]) {
            syncedKeys.insert(key);
            anchor = key;
        } else if (anchor) {
            following[*anchor].append(key);
        } else {
            leading.append(key);
        }
    }

    QList<MergedTurn> merged;
    merged.reserve(remote.size() + local.size());
    QSet<QString> placed;
    const auto place = [&merged, &placed](const QString &key) {
        if (placed.contains(key))
            return;
        placed.insert(key);
        merged.append(KeptTurn{key});
    };
    for (const QString &key : std::as_const(leading))
        place(key);
    for (const SyncedMessage &message : remote) {
        merged.append(RemoteTurn{message, syncedKeys.contains(message.id) ? std::optional(message.id) : std::nullopt});
        const auto after = following.constFind(message.id);
        if (after == following.constEnd())
            continue;
        for (const QString &key : *after)
            place(key);
    }
    // Turns whose anchor the server no longer lists go to the end, in their order.
    for (qsizetype i = 0; i < local.size(); ++i) {
        if (!travels[std::size_t(i)])
            place(local[i].key);
    }
    return merged;
}

} // namespace ChatSyncFormat
