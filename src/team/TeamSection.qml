pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The team settings: the notice and its acceptance; for owners and administrators the members,
// the assignment controls and a member's team chats; for everyone the user's own assignments.
ColumnLayout {
    id: root

    required property DeveloperWorkspaceModel workspace
    // Where the team chats and their transcript sit in the section.
    readonly property real chatsTop: management.y + management.chatsTop
    readonly property bool chatsShown: management.visible && management.chatsShown
    readonly property real transcriptTop: management.y + management.transcriptTop
    readonly property bool transcriptShown: management.visible && management.transcriptShown

    signal chatsAsked()
    signal chatAsked()

    objectName: "teamSection"
    spacing: 12

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.border
    }
    Label {
        objectName: "teamHeading"
        text: root.workspace.teamHeading
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSize
        font.weight: Font.DemiBold
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: notice.implicitHeight + 20
        radius: 8
        color: Qt.rgba(0, 0.48, 1, 0.12)

        Label {
            id: notice

            objectName: "teamNotice"
            anchors.fill: parent
            anchors.margins: 10
            text: root.workspace.teamNotice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.subheadlineFontSize
        }
    }
    SheetButton {
        objectName: "acceptNoticeButton"
        colors: Theme.colors
        visible: !root.workspace.teamAccepted
        text: "I understand — enable my team workspace"
        onClicked: root.workspace.accept()
    }
    TeamManagement {
        id: management

        Layout.fillWidth: true
        visible: root.workspace.managesTeam
        workspace: root.workspace
        onChatsAsked: root.chatsAsked()
        onChatAsked: root.chatAsked()
    }
    OwnAssignments {
        Layout.fillWidth: true
        workspace: root.workspace
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.border
    }
}
