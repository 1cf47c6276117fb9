/*
 * Drafts a plan for a request, holds it for the user's decision, and then runs or discards it.
 * draftPlan asks one model and parks the request with its plan in the pending plan. approvePlan
 * takes that pair out and starts an agent run with both, while rejectPlan drops it and invites a
 * change. Approval needs a pending plan and no run in progress, so the steps have to happen in
 * that order.
 */
#include "chat/ChatViewModel.h"

#include "agents/AgentOrchestrator.h"
#include "agents/ModelClient.h"
#include "chat/AgentRunFrame.h"
#include "core/Async.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Used twice, as the user's message in the chat and as the prompt remembered in the terminal chat,
// so both tell the same story.
const QString approvalLine = u"Approved — go ahead."_s;

QString planPrompt(const QString &request)
{
    return QStringList{
        u"Draft an implementation plan for the request below. Do NOT use any tools and do NOT change anything yet — "
        "this is for approval first."_s,
        QString(),
        u"Reply with:"_s,
        u"1. A one-sentence summary of what you will do."_s,
        u"2. A numbered list of concrete steps, naming the files you expect to touch."_s,
        u"3. Anything risky or ambiguous the user should know before approving."_s,
        QString(),
        u"Request: "_s + request,
    }
        .join(u'\n');
}

// Carries the original request beside the plan, so details the plan summed up or left out still
// reach the agent.
QString approvedRequest(const QString &request, const QString &plan)
{
    return u"The user approved this plan. Carry it out now, step by step, using your tools. Do not re-plan."_s
        + u"\n\nOriginal request: "_s + request + u"\n\nApproved plan:\n"_s + plan;
}

} // namespace

// The history is a copy, so the planning instructions added to it do not appear in the chat. The
// terminal chat is given the user's own request for the same reason.
QCoro::Task<> ChatViewModel::draftPlan(QString request, QList<ChatMessage> history, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    const std::optional<QUuid> conversationID = m_runConversationID;
    history.append(ChatMessage(MessageRole::User, planPrompt(request)));
    const AIModel model = directModel();
    // The effort goes along only when the selected model itself drafts the plan; a model standing
    // in for Mix gets none.
    const std::optional<ReasoningEffort> effort = model == m_selectedModel ? m_selectedEffort : std::nullopt;
    auto sending = m_services.client.send(std::move(history), model, effort, std::move(token));
    const QString plan = co_await std::move(sending);
    if (!self)
        co_return;

    ChatMessage reply(MessageRole::Assistant, plan);
    reply.respondingModel = directModel();
    deliver(reply, conversationID);
    rememberInTerminalChat(conversationID, request, plan, directModel(), {});
    // A plan waits for a decision only in the conversation the user is looking at.
    if (conversationID == m_currentConversationID)
        setPendingPlan(PendingPlan{request, plan});
    persist(false);
}

// The order of the tests matters: prepareTerminalChat is called only when there is a plan and
// nothing is running. If it returns false the plan stays pending and can be approved again.
void ChatViewModel::approvePlan()
{
    if (!m_pendingPlan || m_isLoading || !prepareTerminalChat())
        return;
    // Copied before the pending plan is cleared, since the run needs both the request and the
    // plan.
    const PendingPlan plan = *m_pendingPlan;
    setPendingPlan(std::nullopt);
    appendMessage(ChatMessage(MessageRole::User, approvalLine));
    persist(false);
    // Set before the run is spawned, because approvedRun reads m_runConversationID when it starts.
    setRunConversationID(m_currentConversationID);
    setIsLoading(true);
    // The same token is kept as the running task and handed to the run, so cancelling the kept one
    // reaches the agent.
    const CancellationToken token;
    setRunningTask(token);
    Job job = [this, plan](CancellationToken running) { return approvedRun(plan, running); };
    spawn(mainRun(std::move(job), token), u"ChatViewModel"_s);
}

// The frame is built from the user's request, then its prompt is replaced by the longer approved
// text. The options are reset to their defaults.
QCoro::Task<> ChatViewModel::approvedRun(PendingPlan plan, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    const std::optional<QUuid> conversationID = m_runConversationID;
    AgentRunFrame frame = agentRunFrame(plan.request, conversationID, toolsEnabled());
    frame.prompt = approvedRequest(plan.request, plan.plan);
    frame.history = modelHistory();
    frame.options = AgentOrchestrator::RunOptions{};
    // The model and step limit are copied out here because the frame is moved into the run, yet
    // both are needed afterwards.
    const AIModel model = frame.model;
    const int maxSteps = frame.options.maxSteps;
    auto running = runAgent(*m_orchestrator, std::move(frame), std::move(token));
    const AgentTaskOutcome outcome = co_await std::move(running);
    if (!self)
        co_return;

    const QString text = outcome.text.trimmed();
    // A run may end without text. No empty message is shown then, but the terminal chat still gets
    // the approval and the actions taken.
    if (!text.isEmpty()) {
        ChatMessage reply(MessageRole::Assistant, text);
        reply.respondingModel = model;
        deliver(reply, conversationID);
    }
    rememberInTerminalChat(conversationID, approvalLine, text, model, m_orchestrator->lastRunActions());
    if (outcome.kind == AgentTaskOutcome::Kind::ReachedStepLimit)
        report(AgentOrchestrator::stepLimitNotice(maxSteps), conversationID);
}

// Clearing the pending plan makes a later approvePlan return at once. The reply is written here
// without a model call.
void ChatViewModel::rejectPlan()
{
    setPendingPlan(std::nullopt);
    persist(false);
    ChatMessage line(MessageRole::Assistant, u"Plan discarded. Tell me what to change and I'll draft another."_s);
    line.respondingModel = m_selectedModel;
    appendMessage(line);
    persist(false);
}
