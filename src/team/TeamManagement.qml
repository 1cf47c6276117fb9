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

                Button {
                    objectName: "readChatsButton"
                    text: "Read team chats"
                    font.pixelSize: Theme.captionFontSize
                    onClicked: root.workspace.readTeamChats(member.modelData.email)
                }
                Button {
                    objectName: "roleButton"
                    visible: member.modelData.roleLabel.length > 0
                    text: member.modelData.roleLabel
                    font.pixelSize: Theme.captionFontSize
                    onClicked: root.workspace.changeRole(member.modelData.email)
                }
                Button {
                    objectName: "removeMemberButton"
                    visible: member.modelData.remove
                    text: "Remove"
                    font.pixelSize: Theme.captionFontSize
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
        Button {
            objectName: "addMembersButton"
            text: "Add members"
            onClicked: root.workspace.addTypedMembers()
        }
    }
    AssignmentControls {
        Layout.fillWidth: true
        workspace: root.workspace
    }
    TeamChatsBlock {
        Layout.fillWidth: true
        visible: root.workspace.chatMember.length > 0
        workspace: root.workspace
    }
}
