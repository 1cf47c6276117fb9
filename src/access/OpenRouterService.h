#pragma once

#include "access/APIEndpoint.h"
#include "access/KeyProvider.h"
#include "core/Cancellation.h"
#include "store/AIModel.h"
#include "store/AIToolCall.h"
#include "store/ChatMessage.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class OwnKeyRouting;
class QNetworkAccessManager;

// The client through which every model call passes: it builds one chat-completions body, sends it
// to the provider of an own key that serves the model or else to the Vantry server, and reads the
// whole reply. No call is retried here. Main thread.
class OpenRouterService final : public QObject
{
    Q_OBJECT

public:
    // The text and tool calls of a reply's first choice.
    struct TurnResult {
        std::optional<QString> content;
        QList<AIToolCall> toolCalls;
        bool operator==(const TurnResult &) const = default;
    };
    // Where server calls go; the application resolves the real server route, tests a fake one.
    // It takes the run's token: a Stop while it waits for the sign-in ends the call at once.
    using RouteResolver = std::function<QCoro::Task<APIEndpoint::Route>(CancellationToken)>;

    OpenRouterService(OwnKeyRouting &ownKeys, QNetworkAccessManager &network, RouteResolver resolveRoute,
                      QObject *parent = nullptr);
    ~OpenRouterService() override;

    static OpenRouterService &shared();

    // The system text put in front of every plain chat.
    [[nodiscard]] static QString baseChatPrompt();

    // A plain chat turn: the base prompt, then the history (messages made on this computer left
    // out); the reply's text, "" when it has none.
    QCoro::Task<QString> send(QList<ChatMessage> history, AIModel model, std::optional<ReasoningEffort> effort,
                              CancellationToken token = {});
    // A turn of messages the caller built, optionally with tool schemas and a forced tool.
    QCoro::Task<TurnResult> sendTurn(QJsonArray rawMessages, QJsonArray tools, AIModel model,
                                     std::optional<ReasoningEffort> effort, std::optional<QString> forcedTool,
                                     CancellationToken token = {});

    // The bodies `send` and `sendTurn` post.
    [[nodiscard]] static QJsonObject chatBody(const QList<ChatMessage> &history, AIModel model,
                                              std::optional<ReasoningEffort> effort);
    [[nodiscard]] static QJsonObject turnBody(const QJsonArray &rawMessages, const QJsonArray &tools, AIModel model,
                                              std::optional<ReasoningEffort> effort,
                                              const std::optional<QString> &forcedTool);
    // Sets "reasoning" when the model takes the effort; otherwise leaves the body as it is.
    static void applyEffort(std::optional<ReasoningEffort> effort, AIModel model, QJsonObject &body);

    // A reply body: "choices" with at least one choice whose "message" may hold "content" and
    // complete "tool_calls"; none when it does not read so.
    [[nodiscard]] static std::optional<TurnResult> decodeReply(const QByteArray &data);
    // The message of an error body: its "metadata"."raw" when not empty, else its "message";
    // none without a readable error body.
    [[nodiscard]] static std::optional<QString> bestMessage(const QByteArray &data);

Q_SIGNALS:
    // A model call was sent (the Code session counts them).
    void modelCallMade();

private:
    QCoro::Task<TurnResult> perform(QJsonObject body, CancellationToken token);
    QCoro::Task<TurnResult> performOnOwnKey(QJsonObject body, KeyProvider provider, CancellationToken token);
    void countModelCall();

    OwnKeyRouting &m_ownKeys;
    QNetworkAccessManager &m_network;
    RouteResolver m_resolveRoute;
};
