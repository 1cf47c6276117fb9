pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// A generated file's save button: its label until a save went through, then "Saved" in green.
AbstractButton {
    id: root

    required property string label
    required property bool saved

    readonly property color tint: root.saved ? Theme.colors.success : Theme.textSecondary

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight
    Accessible.name: root.saved ? "Saved" : root.label
    background: null
    contentItem: Row {
        id: content

        spacing: 4

        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: root.saved ? "checkmark" : "square.and.arrow.down"
            size: 10
            color: root.tint
        }
        Text {
            objectName: "saveLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.saved ? "Saved" : root.label
            textFormat: Text.PlainText
            color: root.tint
            font.pixelSize: Theme.caption2FontSize
        }
    }
}
