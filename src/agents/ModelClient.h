#pragma once

#include "access/OpenRouterService.h"
#include "core/Cancellation.h"
#include "store/AIModel.h"
#include "store/ChatMessage.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The model calls the agent loop and Vor make, behind one seam so that runs can be driven by a
// scripted client. The application's client is the model-access service.
class ModelClient
{
public:
    virtual ~ModelClient() = default;

    // One turn of the caller's messages, with the tools offered and optionally one of them forced.
    virtual QCoro::Task<OpenRouterService::TurnResult> sendTurn(QJsonArray messages, QJsonArray tools, AIModel model,
                                                                std::optional<ReasoningEffort> effort,
                                                                std::optional<QString> forcedTool,
                                                                CancellationToken token) = 0;
    // One plain chat turn; the reply's text.
    virtual QCoro::Task<QString> send(QList<ChatMessage> history, AIModel model, std::optional<ReasoningEffort> effort,
                                      CancellationToken token) = 0;

    // The model-access service of the application.
    [[nodiscard]] static ModelClient &shared();
};

// A client over a model-access service.
class ServiceModelClient final : public ModelClient
{
public:
    explicit ServiceModelClient(OpenRouterService &service);

    QCoro::Task<OpenRouterService::TurnResult> sendTurn(QJsonArray messages, QJsonArray tools, AIModel model,
                                                        std::optional<ReasoningEffort> effort,
                                                        std::optional<QString> forcedTool,
                                                        CancellationToken token) override;
    QCoro::Task<QString> send(QList<ChatMessage> history, AIModel model, std::optional<ReasoningEffort> effort,
                              CancellationToken token) override;

private:
    OpenRouterService &m_service;
};
