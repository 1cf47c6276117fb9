pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// "Chats": the sync switch, deleting the synced chats, and what went wrong.
SettingsSection {
    id: root

    required property SettingsViewModel settings

    // The delete button was pressed; the owner asks for confirmation.
    signal deleteRequested()

    title: qsTr("Chats")
    footer: root.settings.chatSyncFooter

    RowLayout {
        Layout.fillWidth: true

        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: qsTr("Sync chats across devices")
            color: root.colors.textPrimary
            font.pixelSize: Theme.fontSize
        }
        Switch {
            objectName: "syncSwitch"
            checked: root.settings.syncEnabled
            onToggled: root.settings.syncEnabled = checked
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: root.colors.border
    }

    AbstractButton {
        id: deleteButton

        objectName: "deleteSyncedButton"
        Layout.fillWidth: true
        enabled: root.settings.canDeleteSyncedChats
        implicitHeight: 28
        onClicked: root.deleteRequested()

        contentItem: RowLayout {
            spacing: 6

            BusyIndicator {
                visible: root.settings.isDeletingSyncedChats
                running: root.settings.isDeletingSyncedChats
                implicitWidth: 32
                implicitHeight: 32
                scale: 0.6
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                Layout.alignment: Qt.AlignVCenter
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: qsTr("Delete Synced Chats…")
                color: root.colors.destructive
                opacity: deleteButton.enabled ? 1 : 0.4
                font.pixelSize: Theme.fontSize
            }
        }
    }

    Label {
        objectName: "deletionProblem"
        visible: root.settings.deletionProblem !== ""
        Layout.fillWidth: true
        text: root.settings.deletionProblem
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.colors.destructive
        font.pixelSize: Theme.captionFontSize
    }
    Label {
        objectName: "syncProblem"
        visible: root.settings.syncProblem !== ""
        Layout.fillWidth: true
        text: root.settings.syncProblem
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.colors.caution
        font.pixelSize: Theme.captionFontSize
    }
}
