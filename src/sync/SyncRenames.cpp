/*
 * Keeps the pending rename of each conversation in one hash under one mutex, so the thread that
 * notes renames and the one that looks them up can overlap. note() creates or advances an entry,
 * find() hands out a copy, and forget() drops the entry unless it is newer than the time given. No
 * reference into the hash leaves a locked section.
 */
#include "sync/SyncRenames.h"

#include "core/Uuid.h"

#include <algorithm>

using namespace Qt::StringLiterals;

void SyncRenames::note(const QUuid &id, qint64 at, const QString &before)
{
    const std::lock_guard lock(m_lock);
    const auto found = m_renames.find(id);
    // Renames at 100 and then 250 leave time 250 with the title from before the first; a late note
    // at 90 changes nothing.
    if (found == m_renames.end())
        m_renames.insert(id, {at, before});
    else
        found->at = std::max(found->at, at);
}

std::optional<ChatStore::Rename> SyncRenames::find(const QUuid &id) const
{
    const std::lock_guard lock(m_lock);
    const auto found = m_renames.constFind(id);
    return found == m_renames.cend() ? std::nullopt : std::optional(*found);
}

bool SyncRenames::forget(const QUuid &id, std::optional<qint64> upTo)
{
    const std::lock_guard lock(m_lock);
    const auto found = m_renames.find(id);
    // A rename at 250 survives forget(id, 200) and stays pending.
    if (found == m_renames.end() || (upTo && found->at > *upTo))
        return false;
    m_renames.erase(found);
    return true;
}

QVariantMap SyncRenames::toVariant() const
{
    const std::lock_guard lock(m_lock);
    QVariantMap stored;
    for (auto it = m_renames.cbegin(); it != m_renames.cend(); ++it)
        stored.insert(uuidText(it.key()), QVariantMap{{u"at"_s, it->at}, {u"before"_s, it->before}});
    return stored;
}

void SyncRenames::setVariant(const QVariantMap &stored)
{
    QHash<QUuid, ChatStore::Rename> renames;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const auto id = parseUuid(it.key());
        const QVariantMap entry = it.value().toMap();
        bool ok = false;
        const qint64 at = entry.value(u"at"_s).toLongLong(&ok);
        // An entry with an unreadable id or time is dropped; a missing title becomes an empty one.
        if (id && ok)
            renames.insert(*id, {at, entry.value(u"before"_s).toString()});
    }
    const std::lock_guard lock(m_lock);
    m_renames = std::move(renames);
}

ChatStore::RenamedHere SyncRenames::lookup(std::shared_ptr<const SyncRenames> renames)
{
    return [renames = std::move(renames)](const QUuid &id) { return renames->find(id); };
}
