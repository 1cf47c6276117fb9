pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// A row of the "+" menu in the window's palette: a symbol, the title, and a switch when it toggles.
MenuItem {
    id: root

    property string symbol: ""
    // A toggle draws a switch showing `on`; choosing it asks for the other state and the owner
    // decides, so the switch never holds a state of its own.
    property bool toggle: false
    property bool on: false

    // Hidden rows take no room.
    height: root.visible ? root.implicitHeight : 0
    implicitWidth: 300
    // A long title (a disabled row's reason) wraps and the row grows with it.
    implicitHeight: Math.max(28, root.implicitContentHeight + root.topPadding + root.bottomPadding)
    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 5

    indicator: null
    contentItem: RowLayout {
        spacing: Theme.spacing

        SymbolIcon {
            Layout.preferredWidth: 16
            horizontalAlignment: Text.AlignHCenter
            symbol: root.symbol
            size: Theme.fontSize
            color: root.enabled ? Theme.textPrimary : Theme.textTertiary
        }
        Text {
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.enabled ? Theme.textPrimary : Theme.textTertiary
            font.pixelSize: Theme.fontSize
        }
        // A toggle's switch.
        Rectangle {
            objectName: "toggleSwitch"
            visible: root.toggle
            Layout.preferredWidth: 26
            Layout.preferredHeight: 14
            radius: 7
            color: root.on ? Theme.accent : Theme.border
            opacity: root.enabled ? 1 : 0.5

            Rectangle {
                x: root.on ? parent.width - width - 2 : 2
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                radius: 5
                color: "white"
            }
        }
    }
    background: Rectangle {
        implicitWidth: 300
        implicitHeight: 28
        radius: 5
        color: root.highlighted && root.enabled ? Theme.surface : "transparent"
    }
}
