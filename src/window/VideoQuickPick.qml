pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// One quick pick of the video length sheet: a capsule with its number of seconds, tinted while
// the typed length equals it. Pressing it only fills the field.
Rectangle {
    id: root

    required property int modelData
    required property ThemeColors colors
    // The quick pick the typed length equals; 0 for none.
    required property int picked

    signal pressed(int seconds)

    objectName: "quickPick" + root.modelData
    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10
    radius: height / 2
    color: root.picked === root.modelData
           ? Qt.rgba(root.colors.accent.r, root.colors.accent.g, root.colors.accent.b, 0.25)
           : root.colors.surface
    border.width: 1
    border.color: root.colors.border
    Accessible.role: Accessible.Button
    Accessible.name: label.text

    Text {
        id: label

        anchors.centerIn: parent
        text: qsTr("%1s").arg(root.modelData)
        textFormat: Text.PlainText
        color: root.colors.textPrimary
        font.pixelSize: Theme.captionFontSize
        font.weight: Font.Medium
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.pressed(root.modelData)
    }
}
