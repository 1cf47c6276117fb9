#pragma once

#include "core/RawEnum.h"

#include <QString>
#include <QUuid>

// How much an action of a tool can do, as the server rates connector tools and the local tools
// rate their own (file changes are edits, scripts automation).
enum class ConnectorRisk { Read, Write, Outbound, Destructive, Automation, Edit };

template <>
struct RawEnum<ConnectorRisk> {
    static constexpr std::array rows{
        RawRow<ConnectorRisk>{ConnectorRisk::Read, u"read"},
        RawRow<ConnectorRisk>{ConnectorRisk::Write, u"write"},
        RawRow<ConnectorRisk>{ConnectorRisk::Outbound, u"outbound"},
        RawRow<ConnectorRisk>{ConnectorRisk::Destructive, u"destructive"},
        RawRow<ConnectorRisk>{ConnectorRisk::Automation, u"automation"},
        RawRow<ConnectorRisk>{ConnectorRisk::Edit, u"edit"},
    };
};

// The approval shows the action's text as code: a script or a file change.
[[nodiscard]] constexpr bool showsCode(ConnectorRisk risk)
{
    return risk == ConnectorRisk::Automation || risk == ConnectorRisk::Edit;
}

// The approval is styled as a warning: the action reaches others, cannot be taken back, or drives
// another application.
[[nodiscard]] constexpr bool isAlarming(ConnectorRisk risk)
{
    return risk == ConnectorRisk::Outbound || risk == ConnectorRisk::Destructive || risk == ConnectorRisk::Automation;
}

// One action waiting for the user's approval.
struct PendingToolCall {
    // New for every request.
    QUuid id;
    // The tool's name.
    QString tool;
    // What the action will do, as the user is shown it.
    QString summary;
    ConnectorRisk risk = ConnectorRisk::Write;

    bool operator==(const PendingToolCall &) const = default;
};
