#pragma once

#include "ChatFixture.h"

#include "../access/MemorySecretBackend.h"

#include "access/OpenRouterService.h"
#include "access/OwnKeyRouting.h"
#include "agents/ModelClient.h"
#include "platform/SecretStore.h"
#include "support/FakeServer.h"

#include <QNetworkAccessManager>

// The chat fixture with the real model client: requests go through the service to the fake
// server (under "/proxy"), and each model call is counted in the session.
class ServedChatFixture : public ChatFixture
{
protected:
    ServedChatFixture() { EXPECT_TRUE(testsupport::awaitTask(routing.load()).ok()); }

    testsupport::FakeServer server;
    QNetworkAccessManager network;
    MemorySecretBackend backend;
    SecretStore secrets{backend, defaults};
    OwnKeyRouting routing{secrets, defaults, network, OwnKeyClient::Config{}};
    OpenRouterService service{routing, network,
                              [base = server.url(QStringLiteral("/proxy")).toString()](CancellationToken) {
                                  return serverRoute(base);
                              }};
    QMetaObject::Connection counting =
        QObject::connect(&service, &OpenRouterService::modelCallMade, &session, &CodeSession::countModelCall);
    ServiceModelClient serviceClient{service};
};
