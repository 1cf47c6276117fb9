pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// A sheet's push button in the sheet's palette; the prominent one is the sheet's default action,
// filled with the accent colour.
Button {
    id: root

    required property ThemeColors colors
    property bool prominent: false
    // The prominent fill.
    property color tint: root.colors.accent
    // How a label wider than the button is given breaks onto more lines; by default it does not.
    property int wrapMode: Text.NoWrap

    implicitHeight: root.wrapMode === Text.NoWrap ? 28
                                                  : Math.max(28, root.implicitContentHeight + root.topPadding
                                                                 + root.bottomPadding)
    leftPadding: 14
    rightPadding: 14
    Accessible.name: root.text

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: root.wrapMode
        color: root.prominent ? "white" : root.colors.textPrimary
        opacity: root.enabled ? 1 : 0.5
        font.pixelSize: Theme.fontSize
        font.weight: root.prominent ? Font.DemiBold : Font.Normal
    }
    background: Rectangle {
        radius: 6
        color: root.prominent ? root.tint : root.colors.surface
        opacity: root.enabled ? (root.down ? 0.8 : 1) : 0.45
        border.width: root.prominent ? 0 : 1
        border.color: root.colors.border
    }
}
