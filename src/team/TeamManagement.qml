pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// What owners and administrators see: the members, adding members, assigning connectors and
// custom MCP servers, and the team chats of the member chosen.
ColumnLayout {
    id: root

    required property DeveloperWorkspaceModel workspace
    // Where the team chats and their transcript sit in this group.
    readonly property real chatsTop: chats.y
    readonly property bool chatsShown: chats.visible
    readonly property real transcriptTop: chats.y + chats.transcriptTop
    readonly property bool transcriptShown: chats.visible && chats.transcriptShown

    // The user asked for a member's chats, or for one of them; they come at the group's end.
    signal chatsAsked()
    signal chatAsked()

    objectName: "teamManagement"
    spacing: 12

    Repeater {
        model: root.workspace.memberRows

        ColumnLayout {
            id: member

            required property var modelData

            objectName: "memberRow"
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 4

            SelectableText {
                objectName: "memberLine"
                Layout.fillWidth: true
                text: member.modelData.line
            }
            RowLayout {
                spacing: Theme.spacing

                SheetButton {
                    objectName: "readChatsButton"
                    colors: Theme.colors
                    text: "Read team chats"
                    onClicked: {
                        root.workspace.readTeamChats(member.modelData.email)
                        root.chatsAsked()
                    }
                }
                SheetButton {
                    objectName: "roleButton"
                    colors: Theme.colors
                    visible: member.modelData.roleLabel.length > 0
                    text: member.modelData.roleLabel
                    onClicked: root.workspace.changeRole(member.modelData.email)
                }
                SheetButton {
                    objectName: "removeMemberButton"
                    colors: Theme.colors
                    visible: member.modelData.remove
                    text: "Remove"
                    onClicked: root.workspace.askRemoval(member.modelData.email)
                }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        TextField {
            objectName: "newEmailsField"
            Layout.fillWidth: true
            placeholderText: "Add work emails, separated by commas"
            text: root.workspace.newEmails
            onTextEdited: root.workspace.newEmails = text
        }
        SheetButton {
            objectName: "addMembersButton"
            colors: Theme.colors
            text: "Add members"
            onClicked: root.workspace.addTypedMembers()
        }
    }
    AssignmentControls {
        Layout.fillWidth: true
        workspace: root.workspace
    }
    TeamChatsBlock {
        id: chats

        Layout.fillWidth: true
        visible: root.workspace.chatMember.length > 0
        workspace: root.workspace
        onChatAsked: root.chatAsked()
    }
}
