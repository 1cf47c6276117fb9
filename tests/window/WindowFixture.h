#pragma once

#include "chat/ChatFixture.h"
#include "window/ChatWindowState.h"

#include <memory>

// A chat window's state over a view model on a real temporary database and test services.
class WindowFixture : public ChatFixture
{
protected:
    ~WindowFixture() override { state.reset(); }

    ChatWindowState &makeState()
    {
        state = std::make_unique<ChatWindowState>(std::make_unique<ChatViewModel>(services()));
        return *state;
    }

    [[nodiscard]] ChatViewModel &vm() const { return state->viewModel(); }

    std::unique_ptr<ChatWindowState> state;
};
