/*
 * Sends the composer's text to a background task and tells the window why that may be unavailable.
 * The reply comes back later by conversation id, so the chat is saved before the task is
 * dispatched.
 */
#include "chat/ChatViewModel.h"

#include "agents/AsyncTaskManager.h"

using namespace Qt::StringLiterals;

std::optional<QString> ChatViewModel::cloudDisabledReason() const
{
    if (m_mode != AppMode::Chat)
        return u"Background tasks are not available in "_s + pickerTitle(m_mode) + u"."_s;
    if (!m_pendingAttachments.isEmpty())
        return u"Photos can't go to a background task. Send it here instead."_s;
    if (toolsEnabled())
        return u"Turn off Voduzo Mode to run a background task."_s;
    return std::nullopt;
}

bool ChatViewModel::canUseCloud() const
{
    return !cloudDisabledReason().has_value();
}

void ChatViewModel::sendToCloud()
{
    const QString prompt = m_inputText.trimmed();
    if (prompt.isEmpty())
        return;
    if (!m_pendingAttachments.isEmpty()) {
        setErrorMessage(u"Background tasks take text only. Remove the photo, or send it normally."_s);
        return;
    }
    const AIModel model = directModel();
    setInputText(QString());
    // The message goes in before the save, because persist() skips an empty chat and would leave a
    // new one without an id.
    appendMessage(ChatMessage(MessageRole::User, prompt));
    // The save gives a new chat its id, which the request carries to find its conversation again.
    persist(false);
    // The chosen effort belongs to the selected model, so it is left out when another model takes
    // the request.
    const std::optional<ReasoningEffort> effort = model == m_selectedModel ? m_selectedEffort : std::nullopt;
    m_cloudTasks->dispatch(prompt, modelHistory(), model, effort, m_currentConversationID);
    setErrorMessage(m_cloudTasks->lastError());
}
