#pragma once

#include "app/AuthViewModel.h"

#include <QtQml/qqml.h>

// The sign-in state as QML sees it; the root view's owner creates it and hands it down.
struct AuthViewModelForeign {
    Q_GADGET
    QML_FOREIGN(AuthViewModel)
    QML_NAMED_ELEMENT(AuthViewModel)
    QML_UNCREATABLE("Created by the window's owner")
};
