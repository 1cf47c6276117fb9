#pragma once

#include "app/AuthViewModel.h"
#include "app/ContentViewModel.h"
#include "app/SignedInModels.h"

#include <QtQml/qqml.h>

// The sign-in state as QML sees it; the root view's owner creates it and hands it down.
struct AuthViewModelForeign {
    Q_GADGET
    QML_FOREIGN(AuthViewModel)
    QML_NAMED_ELEMENT(AuthViewModel)
    QML_UNCREATABLE("Created by the window's owner")
};

// The root view's banner, alert and workspace sheet state; made beside the sign-in state.
struct ContentViewModelForeign {
    Q_GADGET
    QML_FOREIGN(ContentViewModel)
    QML_NAMED_ELEMENT(ContentViewModel)
    QML_UNCREATABLE("Created by the window's owner")
};

// The signed-in window's models, made afresh for each sign-in and each showing of the settings.
struct SignedInModelsForeign {
    Q_GADGET
    QML_FOREIGN(SignedInModels)
    QML_NAMED_ELEMENT(SignedInModels)
    QML_UNCREATABLE("Created by the window's owner")
};
