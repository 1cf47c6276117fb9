pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The confirmation before a terminal app's chat is deleted; closing it in any way keeps the chat.
Sheet {
    id: root

    required property ChatWindowState windowState

    objectName: "terminalDeletionDialog"
    shown: root.windowState.terminalDeletionOpen
    onDismissed: root.windowState.terminalDeletionOpen = false

    ColumnLayout {
        spacing: Theme.spacingLarge

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingLarge
            Layout.bottomMargin: 0
            spacing: Theme.spacing

            Text {
                Layout.fillWidth: true
                Layout.maximumWidth: 360
                text: "Delete this terminal chat?"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.pixelSize: Theme.titleFontSize
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "terminalDeletionMessage"
                Layout.fillWidth: true
                Layout.maximumWidth: 360
                text: root.windowState.terminalDeletionMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSize
            }
        }
        RowLayout {
            Layout.margins: Theme.spacingLarge
            Layout.topMargin: 0
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spacing

            Button {
                objectName: "cancelTerminalDeletion"
                text: "Cancel"
                onClicked: root.close()
            }
            Button {
                objectName: "confirmTerminalDeletion"
                text: "Delete"
                palette.buttonText: Theme.destructive
                onClicked: root.windowState.confirmTerminalChatDeletion()
            }
        }
    }
}
