pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The alert over the window while the local database could not be opened: quit, or go on with
// chats kept only until the application closes.
Sheet {
    id: root

    required property string message

    signal quitRequested()

    objectName: "storageAlert"
    width: Math.min(440, parent ? parent.width - 2 * Theme.spacingLarge : 440)
    padding: Theme.spacingLarge + Theme.spacing
    palette.button: Theme.surfaceRaised
    palette.buttonText: Theme.textPrimary
    palette.highlight: Theme.accent
    palette.highlightedText: "white"

    contentItem: Column {
        spacing: Theme.spacingLarge

        Label {
            width: parent.width
            text: "Vantry can't save chats right now"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.titleFontSize
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "storageAlertMessage"
            width: parent.width
            // The problem is the database's own text: never markup.
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize
        }
        RowLayout {
            width: parent.width
            spacing: Theme.spacing

            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "quitButton"
                text: "Quit"
                onClicked: root.quitRequested()
            }
            Button {
                objectName: "continueButton"
                text: "Continue without saving"
                highlighted: true
                onClicked: root.dismissed()
            }
        }
    }
}
