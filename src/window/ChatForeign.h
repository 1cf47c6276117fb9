#pragma once

#include "chat/ChatViewModel.h"

#include <QtQml/qqml.h>

// The chat view model as QML sees it: the window creates it and hands it to its regions.
struct ChatViewModelForeign {
    Q_GADGET
    QML_FOREIGN(ChatViewModel)
    QML_NAMED_ELEMENT(ChatViewModel)
    QML_UNCREATABLE("Created by the chat window")
};
