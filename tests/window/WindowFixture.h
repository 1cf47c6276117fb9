#pragma once

#include "access/MemorySecretBackend.h"
#include "access/OwnKeyRouting.h"
#include "chat/ChatFixture.h"
#include "platform/SecretStore.h"
#include "window/ChatWindowState.h"

#include <QNetworkAccessManager>

#include <memory>

// A chat window's state over a view model on a real temporary database and test services, with
// own keys in memory.
class WindowFixture : public ChatFixture
{
protected:
    ~WindowFixture() override { state.reset(); }

    // `proxyBaseURL` is the server address the build would give; empty for none. Model calls go
    // to `modelClient`, or the scripted client.
    ChatWindowState &makeState(const QString &proxyBaseURL = QStringLiteral("https://vantry.example"),
                               ModelClient *modelClient = nullptr)
    {
        state.reset();
        state = std::make_unique<ChatWindowState>(std::make_unique<ChatViewModel>(services(modelClient)), routing,
                                                  proxyBaseURL);
        return *state;
    }

    [[nodiscard]] ChatViewModel &vm() const { return state->viewModel(); }

    QNetworkAccessManager network;
    MemorySecretBackend backend;
    SecretStore secrets{backend, defaults};
    OwnKeyRouting routing{secrets, defaults, network, {}};
    std::unique_ptr<ChatWindowState> state;
};
