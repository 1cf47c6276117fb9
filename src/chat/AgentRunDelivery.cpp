// The end of every agent run the window starts for a request or a command: the answer delivered
// into the run's conversation, the exchange written back to a linked terminal chat, and the
// step-budget notice.
#include "chat/ChatViewModel.h"

#include <QPointer>
#include <QScopeGuard>

#include <utility>

QCoro::Task<> ChatViewModel::runDeliveredAgent(AgentRunFrame frame, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    const std::optional<QUuid> conversationID = m_runConversationID;
    const AIModel model = frame.model;
    const int maxSteps = frame.options.maxSteps;
    m_mainPromptUnwritten = frame.prompt;
    m_mainRunWritesOnTheWay = true;
    // However the run ends, stopped and failed included, the next run of the window (an /init, an
    // approved plan) must not write this prompt into a terminal chat.
    const auto ended = qScopeGuard([self] {
        if (!self)
            return;
        self->m_mainRunWritesOnTheWay = false;
        self->m_mainPromptUnwritten.reset();
    });
    auto running = runAgent(*m_orchestrator, std::move(frame), std::move(token));
    const AgentTaskOutcome outcome = co_await std::move(running);
    if (!self)
        co_return;
    m_mainRunWritesOnTheWay = false;
    // The prompt went ahead of the run's first text already when it said something on the way.
    const QString prompt = std::exchange(m_mainPromptUnwritten, std::nullopt).value_or(QString());
    const QString answer = outcome.text.trimmed();
    if (!answer.isEmpty())
        deliverAnswer(answer, model, conversationID);
    rememberInTerminalChat(conversationID, prompt, answer, model, m_orchestrator->lastRunActions());
    if (outcome.kind == AgentTaskOutcome::Kind::ReachedStepLimit)
        report(AgentOrchestrator::stepLimitNotice(maxSteps), conversationID);
}
