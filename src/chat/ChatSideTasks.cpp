// Side tasks (/btw): short agent runs beside the main run, in the conversation they were asked in.
#include "chat/ChatViewModel.h"

#include "chat/SideTaskTexts.h"
#include "core/Async.h"
#include "core/Errors.h"

#include <QPointer>

using namespace Qt::StringLiterals;

void ChatViewModel::startSideTask(const QString &text)
{
    if (text.isEmpty()) {
        setErrorMessage(u"Write the side question or task after /btw."_s);
        return;
    }
    if (m_sideTasks.size() >= sideTask::limit) {
        setErrorMessage(QString::number(sideTask::limit)
                        + u" side tasks are already running. Wait for one to finish."_s);
        return;
    }
    // Taken before the request's own line is added.
    QList<ChatMessage> history = modelHistory();
    echo(SlashCommand(CodeCommand::Btw), text, false);
    // A new chat gets its id here, so the side task has a conversation to write into.
    persist(false);
    const std::optional<QUuid> conversationID = m_currentConversationID;

    SideTask task{QUuid::createUuid(), text, makeAgent()};
    const QPointer<ChatViewModel> self(this);
    const std::weak_ptr<AgentOrchestrator> agent = task.agent;
    task.agent->setOnIntermediateText([self, agent, conversationID](const QString &said) {
        if (!self)
            return;
        const auto alive = agent.lock();
        self->deliverAside(said, alive ? std::optional(alive->model()) : std::nullopt, conversationID);
    });
    QList<SideTask> tasks = m_sideTasks;
    tasks.append(task);
    setSideTasks(std::move(tasks));
    // Registered before the run starts: a run that ends at once still finds itself to remove.
    const CancellationToken token;
    m_sideRunners.insert(task.id, token);
    m_sideConversations.insert(task.id, conversationID);
    spawn(sideRun(std::move(task), std::move(history), conversationID, token), u"ChatViewModel"_s);
}

QCoro::Task<> ChatViewModel::sideRun(SideTask task, QList<ChatMessage> history, std::optional<QUuid> conversationID,
                                     CancellationToken token)
{
    const QPointer<ChatViewModel> self(this);
    AgentRunFrame frame = agentRunFrame(task.prompt, conversationID, toolsEnabled());
    frame.prompt = task.prompt;
    frame.history = std::move(history);
    frame.options.instructions = sideTask::instructions();
    frame.options.maxSteps = sideTask::maxSteps;
    const AIModel model = frame.model;

    std::optional<AgentTaskOutcome> outcome;
    std::exception_ptr error;
    try {
        auto running = runAgent(*task.agent, std::move(frame), token);
        outcome = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;

    if (outcome) {
        const QString text = outcome->text.trimmed();
        if (!text.isEmpty())
            deliverAside(sideTask::header(task.prompt) + text, model, conversationID);
        if (outcome->kind == AgentTaskOutcome::Kind::ReachedStepLimit)
            report(AgentOrchestrator::stepLimitNotice(sideTask::maxSteps), conversationID);
    } else if (wasStopped(error, token)) {
        report(u"Side task stopped."_s, conversationID);
    } else {
        report(u"Side task: "_s + describeCurrentError(error), conversationID);
    }

    QList<SideTask> tasks = m_sideTasks;
    tasks.removeIf([&task](const SideTask &listed) { return listed.id == task.id; });
    setSideTasks(std::move(tasks));
    m_sideRunners.remove(task.id);
    m_sideConversations.remove(task.id);
    persist(false);
}

void ChatViewModel::stopSideTask(const QUuid &id)
{
    if (const auto runner = m_sideRunners.constFind(id); runner != m_sideRunners.cend())
        runner->cancel();
}

void ChatViewModel::setSideTasks(QList<SideTask> tasks)
{
    if (tasks == m_sideTasks)
        return;
    m_sideTasks = std::move(tasks);
    Q_EMIT sideTasksChanged();
}

bool ChatViewModel::wasStopped(const std::exception_ptr &error, const CancellationToken &token)
{
    if (token.isCancelled())
        return true;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
    }
    return false;
}

void ChatViewModel::deliverAside(const QString &text, std::optional<AIModel> model,
                                 const std::optional<QUuid> &conversationID)
{
    ChatMessage message(MessageRole::Assistant, text);
    message.respondingModel = model;
    deliver(message, conversationID);
    // Saved as it is shown: leaving the conversation while the run goes on must not lose it.
    // Elsewhere deliver() has stored it already; a terminal chat keeps its own record.
    if (conversationID && conversationID == m_currentConversationID && !m_terminalChat)
        m_store->append(message, *conversationID);
}
