#pragma once

#include "connectors/ConnectorSettingsModel.h"

#include <QtQml/qqml.h>

// The connectors' C++ types as QML sees them. The sheet makes its model each time it opens.
struct ConnectorSettingsModelForeign {
    Q_GADGET
    QML_FOREIGN(ConnectorSettingsModel)
    QML_NAMED_ELEMENT(ConnectorSettingsModel)
};
