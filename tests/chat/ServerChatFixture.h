/*
 * Lets a test's model calls travel as actual network requests through the service to a local fake
 * server. The members are built in declaration order, since each takes references to ones above
 * it, and the constructor body then waits for the routing to finish loading.
 */
#pragma once

#include "ChatFixture.h"

#include "../access/MemorySecretBackend.h"

#include "access/OpenRouterService.h"
#include "access/OwnKeyRouting.h"
#include "agents/ModelClient.h"
#include "platform/SecretStore.h"
#include "support/FakeServer.h"

#include <QNetworkAccessManager>

// The chat fixture with the real model client, whose calls go to the fake server under "/proxy".
class ServerChatFixture : public ChatFixture
{
protected:
    ServerChatFixture() { EXPECT_TRUE(testsupport::awaitTask(routing.load()).ok()); }

    testsupport::FakeServer server;
    QNetworkAccessManager network;
    MemorySecretBackend backend;
    SecretStore secrets{backend, defaults};
    OwnKeyRouting routing{secrets, defaults, network, OwnKeyClient::Config{}};
    // The server's address is read once, while this member is being built, so `server` has to stay
    // declared above it.
    OpenRouterService service{
        routing, network,
        [base = server.url(QStringLiteral("/proxy")).toString()](CancellationToken) { return serverRoute(base); }};
    ServiceModelClient serviceClient{service};
};
