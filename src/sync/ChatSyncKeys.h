#pragma once

#include <QString>

// Chat sync's keys in the user defaults; the per-account ones take the account after the dot.
namespace ChatSyncKeys {
inline const QString enabled = QStringLiteral("chat_sync_enabled");
inline const QString pendingDeletes = QStringLiteral("chat_sync_pending_deletes.");
inline const QString cursor = QStringLiteral("chat_sync_cursor.");
// Change-list entries skipped while their chat was busy: fetched in a later round.
inline const QString waiting = QStringLiteral("chat_sync_waiting.");
// Titles given here that the server has not had yet, by conversation.
inline const QString renamed = QStringLiteral("chat_sync_renamed");

} // namespace ChatSyncKeys
