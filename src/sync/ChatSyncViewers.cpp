#include "sync/ChatSync.h"

void ChatSync::registerViewer(QObject *owner, ChatSyncViewer *viewer)
{
    m_viewers.removeIf([viewer](const Viewer &entry) { return !entry.owner || entry.viewer == viewer; });
    m_viewers.append(Viewer{owner, viewer});
}

bool ChatSync::isBusy(const QUuid &id) const
{
    for (const auto &entry : m_viewers) {
        if (entry.owner && entry.viewer->isBusy(id))
            return true;
    }
    return false;
}

void ChatSync::tellViewersApplied(const QSet<QUuid> &changed, const QSet<QUuid> &deleted)
{
    if (changed.isEmpty() && deleted.isEmpty())
        return;
    // A viewer may go away while another one is told; a copy keeps the walk safe.
    const QList<Viewer> viewers = m_viewers;
    for (const auto &entry : viewers) {
        if (entry.owner)
            entry.viewer->chatSyncApplied(changed, deleted);
    }
}
