#pragma once

#include "agents/ModelClient.h"
#include "core/Notifier.h"

#include <QJsonObject>
#include <QList>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// A model client that answers from a script and keeps the body of every turn it was sent.
class ScriptedModelClient final : public ModelClient
{
public:
    struct Reply {
        std::optional<OpenRouterService::TurnResult> turn;
        QString text;
        std::exception_ptr error;
    };

    static Reply answer(const QString &text);
    // Tool calls given as (name, arguments) pairs, with ids "call_1", "call_2", ...
    static Reply calls(const QList<std::pair<QString, QString>> &calls, const QString &text = {});
    template <typename E>
    static Reply failure(E error)
    {
        return Reply{std::nullopt, {}, std::make_exception_ptr(std::move(error))};
    }

    QList<Reply> replies;
    QList<QJsonObject> bodies;
    // Plain chat turns: the model and the history each was sent.
    QList<std::pair<AIModel, QList<ChatMessage>>> chats;
    QList<std::optional<ReasoningEffort>> efforts;
    // Runs before each answer with the number of requests made so far, this one included (to
    // cancel a run midway, say).
    std::function<void(int turn)> beforeAnswer;
    // How long each answer takes.
    std::chrono::milliseconds delay{0};
    // While set, answers wait until release() or their run is cancelled.
    bool holding = false;
    void release();

    QCoro::Task<OpenRouterService::TurnResult> sendTurn(QJsonArray messages, QJsonArray tools, AIModel model,
                                                        std::optional<ReasoningEffort> effort,
                                                        std::optional<QString> forcedTool,
                                                        CancellationToken token) override;
    QCoro::Task<QString> send(QList<ChatMessage> history, AIModel model, std::optional<ReasoningEffort> effort,
                              CancellationToken token) override;

private:
    Reply next();
    QCoro::Task<> held(CancellationToken token);
    // The next reply, after the delay; its error thrown.
    QCoro::Task<Reply> answerNext(CancellationToken token);

    Notifier m_released;
};
