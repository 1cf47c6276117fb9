#pragma once

#include <QString>

// Chat sync's keys in the user defaults; the per-account ones take the account after the dot.
namespace ChatSyncKeys {
using namespace Qt::StringLiterals;

inline const QString enabled = u"chat_sync_enabled"_s;
inline const QString pendingDeletes = u"chat_sync_pending_deletes."_s;
inline const QString cursor = u"chat_sync_cursor."_s;
// Change-list entries skipped while their chat was busy: fetched in a later round.
inline const QString waiting = u"chat_sync_waiting."_s;

} // namespace ChatSyncKeys
