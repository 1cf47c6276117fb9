// The conversation store's side that only chat sync calls: it writes what came from the server
// or is about to go there, so nothing here reports a change back to chat sync.
#include "store/ChatStore.h"

#include "store/StoredConversation.h"

void ChatStore::clearSyncMarkers(const QString &account)
{
    FetchDescriptor ofAccount;
    ofAccount.predicate = {{StoredConversation::SyncAccount, FetchCondition::Equal, account}};
    QList<std::shared_ptr<StoredConversation>> rows;
    try {
        rows = m_context->fetch<StoredConversation>(ofAccount);
    } catch (const PersistenceError &) {
        return; // nothing read, nothing to clear
    }
    for (const auto &row : std::as_const(rows))
        row->setSyncedAt(std::nullopt);
    saveContext();
}
