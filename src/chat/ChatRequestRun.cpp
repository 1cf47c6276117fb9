// The run of a sent request: a drafted plan, Vor, an agent run or one plain model call.
#include "chat/ChatViewModel.h"

#include "agents/MixOrchestrator.h"
#include "agents/ModelClient.h"
#include "connectors/ConnectorRegistry.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// The order of the tests decides which kind of run wins. A Plan command comes before everything
// else, so with Mix selected the plan is still drafted by the single model from directModel.
// Command options come next and also take precedence over Mix.
QCoro::Task<> ChatViewModel::runRequest(RunInputs inputs, CancellationToken token)
{
    if (inputs.command && inputs.command->isBuiltIn(CodeCommand::Plan)) {
        co_await draftPlan(inputs.text, inputs.history, token);
        co_return;
    }
    if (inputs.options) {
        const bool toolsOn = toolsEnabled();
        // The frame is made from the line shown in the chat, while the prompt sent to the agent
        // can be a longer text. Both are read before inputs is moved away.
        AgentRunFrame frame = agentRunFrame(inputs.shownLine, m_runConversationID, toolsOn);
        frame.prompt = inputs.prompt;
        frame.options = *inputs.options;
        co_await runAgentRequest(std::move(frame), std::move(inputs), std::move(token));
        co_return;
    }
    if (inputs.model == AIModel::Mix) {
        co_await runMix(inputs.text, inputs.history, std::move(token));
        co_return;
    }
    const bool toolsOn = toolsEnabled();
    // A plain call is enough only when tools are off and no connector offers any. With tools off
    // but connector schemas present, the request still needs an agent run to use them.
    if (!toolsOn && m_services.connectors.toolSchemas().isEmpty()) {
        co_await runPlainRequest(inputs.model, std::move(token));
        co_return;
    }
    // The tools kind, or the connectors kind without undo history or project memory.
    AgentRunFrame frame = agentRunFrame(inputs.text, m_runConversationID, toolsOn);
    frame.prompt = inputs.text;
    co_await runAgentRequest(std::move(frame), std::move(inputs), std::move(token));
}

// Sends the open conversation from m_messages rather than the history in the inputs, with the
// effort chosen by the user.
QCoro::Task<> ChatViewModel::runPlainRequest(AIModel model, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    // The open conversation as it stands, already ending with the new message.
    auto sending = m_services.client.send(m_messages, model, m_selectedEffort, std::move(token));
    const QString reply = co_await std::move(sending);
    if (!self)
        co_return;
    deliverAnswer(reply, model, m_runConversationID);
}

// Adds the history and attachments that both kinds of agent run share. They are moved, so inputs
// must not be used for them afterwards.
QCoro::Task<> ChatViewModel::runAgentRequest(AgentRunFrame frame, RunInputs inputs, CancellationToken token)
{
    frame.history = std::move(inputs.history);
    frame.attachments = std::move(inputs.attachments);
    auto running = runDeliveredAgent(std::move(frame), std::move(token));
    co_await std::move(running);
}

// The prompt is copied into the orchestrator because it is needed again for the terminal chat,
// while the history can be moved. A blank answer ends the run with nothing delivered or
// remembered.
QCoro::Task<> ChatViewModel::runMix(QString prompt, QList<ChatMessage> history, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    const std::optional<QUuid> conversationID = m_runConversationID;
    auto running = m_mixOrchestrator->run(prompt, std::move(history), std::move(token));
    const MixOrchestrator::Outcome outcome = co_await std::move(running);
    if (!self)
        co_return;
    const QString answer = outcome.text.trimmed();
    if (answer.isEmpty())
        co_return;
    // Credits the model that creditedModel picks from the finished tasks, and falls back to the
    // selected one when it names none.
    const AIModel model = MixOrchestrator::creditedModel(outcome.tasks).value_or(m_selectedModel);
    deliverAnswer(answer, model, conversationID);
    rememberInTerminalChat(conversationID, prompt, answer, model, {});
}
