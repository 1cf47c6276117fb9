pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The window of a start that could not hand its message to the running Vantry: it says so, and
// closing it ends that start.
Rectangle {
    id: root

    required property string message

    implicitWidth: 420
    implicitHeight: content.implicitHeight + 2 * Theme.spacingLarge
    color: Theme.background
    palette.button: Theme.surfaceRaised
    palette.buttonText: Theme.textPrimary
    palette.highlight: Theme.accent
    palette.highlightedText: "white"

    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: root.Window.window.close()
    }

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacingLarge

        Label {
            objectName: "busyMessage"
            Layout.fillWidth: true
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize
        }
        Button {
            objectName: "okButton"
            Layout.alignment: Qt.AlignRight
            text: "OK"
            highlighted: true
            focus: true
            Keys.onReturnPressed: root.Window.window.close()
            Keys.onEnterPressed: root.Window.window.close()
            onClicked: root.Window.window.close()
        }
    }
}
