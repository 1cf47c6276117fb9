#pragma once

#include "app/OwnKeyRowsModel.h"
#include "app/SettingsViewModel.h"

#include <QtQml/qqml.h>

// The settings' C++ types as QML sees them; C++ creates them and hands them to the view.
struct OwnKeyRowsModelForeign {
    Q_GADGET
    QML_FOREIGN(OwnKeyRowsModel)
    QML_NAMED_ELEMENT(OwnKeyRowsModel)
    QML_UNCREATABLE("Created by the settings window's owner")
};

struct SettingsViewModelForeign {
    Q_GADGET
    QML_FOREIGN(SettingsViewModel)
    QML_NAMED_ELEMENT(SettingsViewModel)
    QML_UNCREATABLE("Created by the settings window's owner")
};
