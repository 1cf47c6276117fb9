pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// A plain icon button: one system symbol, a colour and a help text.
AbstractButton {
    id: root

    required property string symbol
    property color color: Theme.textSecondary
    property real symbolSize: 11
    property string help

    implicitWidth: 20
    implicitHeight: 20
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    ToolTip.visible: root.hovered && root.help.length > 0
    ToolTip.text: root.help
    ToolTip.delay: 600

    SymbolGlyph {
        id: glyph
        name: root.symbol
    }

    contentItem: Text {
        text: glyph.glyph
        font.family: glyph.family
        font.pixelSize: root.symbolSize + 3
        color: root.color
        opacity: root.pressed ? 0.6 : 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
