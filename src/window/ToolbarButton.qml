pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// A borderless toolbar button drawing one symbol, with an optional plain-text tooltip.
ToolButton {
    id: root

    required property string symbol
    property string help: ""

    implicitWidth: 32
    implicitHeight: 32
    Accessible.name: root.help
    contentItem: SymbolIcon {
        symbol: root.symbol
        size: 18
        color: Theme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Theme.spacingSmall
        color: root.hovered ? Theme.surfaceRaised : "transparent"
    }

    PlainToolTip {
        visible: root.hovered && root.help !== ""
        text: root.help
    }
}
