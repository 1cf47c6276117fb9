// The progress card above the composer.
#include "chat/ChatViewModel.h"

#include "agents/MixOrchestrator.h"

void ChatViewModel::setBoardActivity(const std::optional<AgentActivity> &activity)
{
    if (m_boardActivity == activity)
        return;
    m_boardActivity = activity;
    Q_EMIT boardActivityChanged();
}

std::optional<AgentActivity> ChatViewModel::activity() const
{
    for (const std::optional<AgentActivity> *shown :
         {&m_videoActivity, &m_boardActivity, &m_mixOrchestrator->activity(), &m_orchestrator->activity()}) {
        if (*shown)
            return *shown;
    }
    // A run that has not published progress yet: the model is thinking.
    if (m_isLoading)
        return AgentActivity::startingStep(1);
    return std::nullopt;
}
