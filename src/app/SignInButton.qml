pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// A large sign-in button whose label can carry a small progress indicator.
Button {
    id: root

    property bool busy: false

    leftPadding: 20
    rightPadding: 20
    topPadding: 6 + Theme.spacing
    bottomPadding: 6 + Theme.spacing
    font.pixelSize: Theme.fontSize
    font.weight: Font.Medium
    Accessible.name: root.text
    // Return and Enter press a focused button, as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    background: Rectangle {
        implicitWidth: 120
        radius: Theme.radius
        color: root.highlighted ? Theme.accent : Theme.surface
        border.color: root.highlighted ? Theme.accent : Theme.border
        opacity: root.enabled ? (root.down ? 0.8 : 1.0) : 0.5

        // The keyboard's focus: a ring around the button.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: Theme.radius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
            visible: root.visualFocus
        }
    }

    contentItem: RowLayout {
        spacing: 8

        BusyIndicator {
            visible: root.busy
            running: root.busy
            Layout.preferredWidth: root.font.pixelSize * 1.5
            Layout.preferredHeight: root.font.pixelSize * 1.5
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.maximumWidth: 260
            text: root.text
            font: root.font
            color: root.highlighted ? "white" : Theme.textPrimary
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }
}
