/*
 * Plays back prepared replies in order, for tests that need a model without a network. Both kinds
 * of request record what they were sent and then go through answerNext(), which takes a reply,
 * waits while held or delayed, and then throws or returns. Replies must be queued before the
 * requests that use them; running out throws.
 */
#include "ScriptedModelClient.h"

#include "core/Async.h"
#include "core/Errors.h"

using namespace Qt::StringLiterals;

ScriptedModelClient::Reply ScriptedModelClient::answer(const QString &text)
{
    // Text and turn are both filled, so the reply serves send() and sendTurn() alike.
    return Reply{OpenRouterService::TurnResult{text, {}}, text, nullptr};
}

ScriptedModelClient::Reply ScriptedModelClient::calls(const QList<std::pair<QString, QString>> &calls,
                                                      const QString &text)
{
    // A null text, the default, gives a turn without text; an empty but non-null one is kept as
    // text.
    OpenRouterService::TurnResult turn{text.isNull() ? std::nullopt : std::optional(text), {}};
    int id = 0;
    for (const auto &[name, arguments] : calls)
        turn.toolCalls.append(AIToolCall{u"call_"_s + QString::number(++id), u"function"_s, {name, arguments}});
    return Reply{turn, text, nullptr};
}

ScriptedModelClient::Reply ScriptedModelClient::next()
{
    // Callers record their request before coming here, so the sum already includes it.
    if (beforeAnswer)
        beforeAnswer(int(bodies.size() + chats.size()));
    if (replies.isEmpty())
        throw VantryError(u"The script ran out of replies."_s);
    return replies.takeFirst();
}

void ScriptedModelClient::release()
{
    holding = false;
    m_released.notify();
}

QCoro::Task<> ScriptedModelClient::held(CancellationToken token)
{
    // Cancelling wakes the loop, which would otherwise sleep until release().
    CancellationRegistration wake(token, [this] { m_released.notify(); });
    while (holding && !token.isCancelled())
        co_await m_released.wait();
}

QCoro::Task<ScriptedModelClient::Reply> ScriptedModelClient::answerNext(CancellationToken token)
{
    // Taken before waiting, so overlapping requests get replies in the order they were made.
    const Reply reply = next();
    if (holding)
        co_await held(token);
    if (delay.count() > 0)
        co_await sleepFor(delay, token);
    // Checked before the error, so a cancelled run ends as cancelled even if its reply was a
    // failure.
    token.throwIfCancelled();
    if (reply.error)
        std::rethrow_exception(reply.error);
    co_return reply;
}

QCoro::Task<OpenRouterService::TurnResult> ScriptedModelClient::sendTurn(QJsonArray messages, QJsonArray tools,
                                                                         AIModel model,
                                                                         std::optional<ReasoningEffort> effort,
                                                                         std::optional<QString> forcedTool,
                                                                         CancellationToken token)
{
    bodies.append(OpenRouterService::turnBody(messages, tools, model, effort, forcedTool));
    const Reply reply = co_await answerNext(token);
    co_return reply.turn.value_or(OpenRouterService::TurnResult{reply.text, {}});
}

QCoro::Task<QString> ScriptedModelClient::send(QList<ChatMessage> history, AIModel model,
                                               std::optional<ReasoningEffort> effort, CancellationToken token)
{
    chats.append({model, history});
    efforts.append(effort);
    const Reply reply = co_await answerNext(token);
    co_return reply.text;
}
