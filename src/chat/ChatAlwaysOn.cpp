// Always-on Voduzo: rounds of agent runs toward a standing goal, paced by their status lines, in
// the conversation the mode was started in.
#include "chat/ChatViewModel.h"

#include "chat/AlwaysOnRounds.h"
#include "core/Async.h"
#include "core/Errors.h"

#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

void ChatViewModel::toggleAlwaysOn(const QString &text)
{
    const bool off = alwaysOnRounds::meansOff(text);
    if (m_alwaysOn) {
        if (!off) {
            setErrorMessage(u"Always-on Voduzo is already working on “"_s + m_alwaysOn->goal
                            + u"”. Send /voduzo off first, then the new goal."_s);
            return;
        }
        echo(SlashCommand(CodeCommand::Voduzo), text, false);
        persist(false);
        stopAlwaysOn(std::nullopt);
        return;
    }
    if (off) {
        setErrorMessage(u"Say what it should keep working on, for example: /voduzo keep the tests passing and fix "
                        "whatever breaks."_s);
        return;
    }

    echo(SlashCommand(CodeCommand::Voduzo), text, false);
    // A new chat gets its id here, so the rounds have a conversation to write into.
    persist(false);
    const std::optional<QUuid> conversationID = m_currentConversationID;
    setAlwaysOn(AlwaysOn{text, conversationID, 0, AlwaysOn::Working{}});
    if (m_services.keepAwake)
        m_keepAwake = m_services.keepAwake->hold(u"Always-on Voduzo is working"_s);

    const QPointer<ChatViewModel> self(this);
    m_alwaysOnAgent->setOnIntermediateText([self, conversationID](const QString &said) {
        if (!self)
            return;
        const AIModel model = self->m_alwaysOnAgent->model();
        self->deliverAside(said, model, conversationID);
        self->rememberTextOnTheWay(self->m_alwaysOnPromptUnwritten, conversationID, said, model);
    });
    // In place before the loop starts: a loop that ends at once still finds its handle.
    const CancellationToken token;
    m_alwaysOnTask = token;
    spawn(runAlwaysOn(token), u"ChatViewModel"_s);
}

void ChatViewModel::stopAlwaysOn(const std::optional<QString> &reason)
{
    if (!m_alwaysOn)
        return;
    const AlwaysOn stopped = *m_alwaysOn;
    setAlwaysOn(std::nullopt);
    if (m_alwaysOnTask) {
        const CancellationToken token = *m_alwaysOnTask;
        m_alwaysOnTask.reset();
        token.cancel();
    }
    m_keepAwake.reset();
    deliverAside(alwaysOnRounds::stoppedText(stopped.round, reason), std::nullopt, stopped.conversationID);
    persist(false);
}

QCoro::Task<> ChatViewModel::runAlwaysOn(CancellationToken token)
{
    using namespace alwaysOnRounds;
    const QPointer<ChatViewModel> self(this);
    const auto sleep = m_services.sleep;
    Pacing pacing;
    // As a task queued on the main thread would, the first round begins once the caller returned.
    try {
        auto queued = sleepFor(std::chrono::milliseconds(0), token);
        co_await std::move(queued);
    } catch (const CancelledError &) {
        co_return;
    }
    // Ends without a message of its own: whoever stopped the mode has said so.
    while (self && !token.isCancelled() && m_alwaysOn) {
        AlwaysOn current = *m_alwaysOn;
        ++current.round;
        current.state = AlwaysOn::Working{};
        setAlwaysOn(current);

        // Every round keeps undo history and works with the local tools, whatever the mode says.
        AgentRunFrame frame = agentRunFrame(roundTitle(current.round, current.goal), current.conversationID, true);
        frame.prompt = pacing.prompt();
        frame.history = recentMessages(current.conversationID, historyLimit);
        frame.options.instructions = instructions(current.goal);
        frame.options.maxSteps = maxSteps;
        const AIModel model = frame.model;
        const QString prompt = frame.prompt;

        std::exception_ptr error;
        m_alwaysOnPromptUnwritten = prompt;
        try {
            auto running = runAgent(*m_alwaysOnAgent, std::move(frame), token);
            const AgentTaskOutcome outcome = co_await std::move(running);
            if (!self)
                co_return;
            const Status status = splitStatus(outcome.text);
            if (!status.text.isEmpty()) {
                deliverAside(status.text, model, current.conversationID);
                persist(false);
            }
            // Started in a terminal chat, the rounds go on writing there; the prompt went ahead of
            // the round's first text already when it said something on the way.
            const QString unwritten = std::exchange(m_alwaysOnPromptUnwritten, std::nullopt).value_or(QString());
            rememberInTerminalChat(current.conversationID, unwritten, status.text, model,
                                   m_alwaysOnAgent->lastRunActions());
            const bool finished = outcome.kind == AgentTaskOutcome::Kind::Finished;
            const std::chrono::seconds wait = pacing.roundEnded(status.idle, finished);
            if (status.idle && finished)
                setAlwaysOnWaiting(wait);
            auto sleeping = sleep(wait, token);
            co_await std::move(sleeping);
            continue;
        } catch (...) {
            error = std::current_exception();
        }
        if (!self || wasStopped(error, token))
            co_return;
        if (pacing.roundFailed() == Pacing::Next::Stop) {
            stopAlwaysOn(failureReason(describeCurrentError(error)));
            co_return;
        }
        setAlwaysOnWaiting(failureWait);
        try {
            auto sleeping = sleep(failureWait, token);
            co_await std::move(sleeping);
        } catch (...) {
            // Stopping ends the wait early; the loop's top sees why.
        }
    }
}

void ChatViewModel::rememberTextOnTheWay(std::optional<QString> &promptUnwritten,
                                         const std::optional<QUuid> &conversationID, const QString &text,
                                         AIModel model)
{
    if (!conversationID || !m_services.terminalChats.contains(*conversationID))
        return;
    const QString prompt = std::exchange(promptUnwritten, std::nullopt).value_or(QString());
    rememberInTerminalChat(conversationID, prompt, text, model, {});
}

QList<ChatMessage> ChatViewModel::recentMessages(const std::optional<QUuid> &conversationID, int limit) const
{
    if (conversationID == m_currentConversationID)
        return alwaysOnRounds::recentMessages(m_messages, limit);
    if (!conversationID)
        return {};
    const auto stored = m_store->conversation(*conversationID);
    return stored ? alwaysOnRounds::recentMessages(stored->messages, limit) : QList<ChatMessage>();
}

void ChatViewModel::setAlwaysOn(const std::optional<AlwaysOn> &alwaysOn)
{
    if (alwaysOn == m_alwaysOn)
        return;
    m_alwaysOn = alwaysOn;
    Q_EMIT alwaysOnChanged();
}

void ChatViewModel::setAlwaysOnWaiting(std::chrono::seconds wait)
{
    if (!m_alwaysOn)
        return;
    AlwaysOn waiting = *m_alwaysOn;
    waiting.state = AlwaysOn::Waiting{QDateTime::currentDateTimeUtc().addSecs(wait.count())};
    setAlwaysOn(waiting);
}
