/*
 * Passes model calls on to the shared OpenRouterService, with the shared CodeSession counting them
 * through a signal. The first use of shared() makes that connection and builds the one client;
 * after that, both send methods forward their arguments and await the service's answer.
 */
#include "agents/ModelClient.h"

#include "code/CodeSession.h"

namespace {
// The shared service, its model calls counted by the shared Code session.
OpenRouterService &countedService()
{
    OpenRouterService &service = OpenRouterService::shared();
    QObject::connect(&service, &OpenRouterService::modelCallMade, &CodeSession::shared(),
                     &CodeSession::countModelCall);
    return service;
}
} // namespace

ModelClient &ModelClient::shared()
{
    // The static's initializer runs countedService() once, even when first calls race. A second
    // run would add a second connection, and a single model call would then count twice.
    static ServiceModelClient client(countedService());
    return client;
}

ServiceModelClient::ServiceModelClient(OpenRouterService &service)
    : m_service(service)
{
}

QCoro::Task<OpenRouterService::TurnResult> ServiceModelClient::sendTurn(QJsonArray messages, QJsonArray tools,
                                                                        AIModel model,
                                                                        std::optional<ReasoningEffort> effort,
                                                                        std::optional<QString> forcedTool,
                                                                        CancellationToken token)
{
    // The parameters are values held in the coroutine's frame, so the caller's originals may go
    // while the call is pending; the service must outlive it.
    auto sending = m_service.sendTurn(std::move(messages), std::move(tools), model, effort, std::move(forcedTool),
                                      std::move(token));
    OpenRouterService::TurnResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<QString> ServiceModelClient::send(QList<ChatMessage> history, AIModel model,
                                              std::optional<ReasoningEffort> effort, CancellationToken token)
{
    auto sending = m_service.send(std::move(history), model, effort, std::move(token));
    QString reply = co_await std::move(sending);
    co_return reply;
}
