#pragma once

#include "team/DeveloperWorkspaceModel.h"

#include <QtQml/qqml.h>

// The developer workspace's state as QML sees it: made for each showing of the sheet.
struct DeveloperWorkspaceModelForeign {
    Q_GADGET
    QML_FOREIGN(DeveloperWorkspaceModel)
    QML_NAMED_ELEMENT(DeveloperWorkspaceModel)
    QML_UNCREATABLE("Made for each showing of the workspace sheet")
};
