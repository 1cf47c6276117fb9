/*
 * Carries the window's main run from start to cleanup. runTask shows the user's line and saves the
 * chat, then startMainRun stores a token and spawns mainRun, which awaits the job. Whether the job
 * returns or throws, endMainRun clears the loading state and saves again, after any failure has
 * been reported. The token is both the stop handle and the run's identity.
 */
#include "chat/ChatViewModel.h"

#include "core/Async.h"
#include "core/Errors.h"

#include <QPointer>

using namespace Qt::StringLiterals;

void ChatViewModel::runTask(const QString &showing, bool local, Job job)
{
    setInputText(QString());
    setActiveCommand(std::nullopt);
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    ChatMessage line(MessageRole::User, showing);
    line.isLocal = local;
    appendMessage(line);
    // Forced, because a new chat holding only a local line would otherwise stay unsaved and have
    // no id for the run.
    persist(true);
    setRunConversationID(m_currentConversationID);
    startMainRun(std::move(job));
}

void ChatViewModel::deliverAnswer(const QString &text, AIModel model, const std::optional<QUuid> &conversationID)
{
    ChatMessage answer(MessageRole::Assistant, text);
    answer.respondingModel = model;
    deliver(answer, conversationID);
}

void ChatViewModel::startMainRun(Job job)
{
    // The handle is in place before the job starts: a job that fails at once still ends the run.
    const CancellationToken token;
    setRunningTask(token);
    spawn(mainRun(std::move(job), token), u"ChatViewModel"_s);
}

QCoro::Task<> ChatViewModel::mainRun(Job job, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    std::exception_ptr error;
    try {
        co_await job(token);
    } catch (...) {
        error = std::current_exception();
    }
    // The view model may have been destroyed during the await; no member may be touched then.
    if (!self)
        co_return;
    if (error)
        reportRunFailure(error, token);
    endMainRun(token);
}

void ChatViewModel::reportRunFailure(const std::exception_ptr &error, const CancellationToken &token)
{
    // A stopped run may surface as an aborted transfer; the token says what happened.
    if (token.isCancelled())
        report(u"Stopped."_s, m_runConversationID);
    else
        report(describeCurrentError(error), m_runConversationID);
}

void ChatViewModel::endMainRun(const CancellationToken &token)
{
    setIsLoading(false);
    // Another run's handle stays in place.
    if (m_runningTask == token)
        setRunningTask(std::nullopt);
    persist(false);
}

void ChatViewModel::stopRun()
{
    cancelMainRun();
}
