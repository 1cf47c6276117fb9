#include "chat/ChatViewModel.h"

using namespace Qt::StringLiterals;

QList<ChatMessage> ChatViewModel::modelHistory() const
{
    if (m_terminalChat)
        return m_terminalChat->modelHistory();
    if (m_contextSummary) {
        // The summary stands in for every message up to the one it covers, while that one is shown.
        for (qsizetype i = 0; i < m_messages.size(); ++i) {
            if (m_messages.at(i).id != m_contextSummary->through)
                continue;
            QList<ChatMessage> history{
                ChatMessage(MessageRole::User, u"Summary of our conversation so far:\n\n"_s + m_contextSummary->text)};
            history.append(m_messages.mid(i + 1));
            return history;
        }
    }
    return m_messages;
}
