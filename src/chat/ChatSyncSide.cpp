#include "chat/ChatViewModel.h"

bool ChatViewModel::isBusy(const QUuid &id) const
{
    // Messages of a run that writes into a conversation are saved only when it ends, so a merge
    // into it would lose them: the main run's conversation and the shown one, and every
    // conversation a side task writes into.
    if (m_isLoading && (id == m_runConversationID || id == m_currentConversationID))
        return true;
    for (const auto &conversation : std::as_const(m_sideConversations)) {
        if (conversation == id)
            return true;
    }
    // Always-on writes into its conversation round after round, the waits between them included.
    return m_alwaysOn && m_alwaysOn->conversationID == id;
}

void ChatViewModel::chatSyncApplied(const QSet<QUuid> &changed, const QSet<QUuid> &deleted)
{
    if (m_terminalChat || !m_currentConversationID || isBusy(*m_currentConversationID))
        return;
    const QUuid id = *m_currentConversationID;
    if (deleted.contains(id)) {
        clearConversation();
        return;
    }
    if (!changed.contains(id))
        return;
    const auto stored = m_store->conversation(id);
    if (!stored)
        return;
    setMessages(stored->messages);
    setPendingPlan(stored->pendingPlan);
    setCustomTitle(stored->customTitle);
    setContextSummary(stored->contextSummary);
}

void ChatViewModel::adoptRemoteMessages()
{
    if (m_terminalChat || !m_currentConversationID || isBusy(*m_currentConversationID))
        return;
    const auto stored = m_store->conversation(*m_currentConversationID);
    if (!stored || stored->messages.size() <= m_messages.size())
        return;
    setMessages(stored->messages);
    setPendingPlan(stored->pendingPlan);
}
