pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The chosen member's synced chats, page by page, and the one being read; read only.
ColumnLayout {
    id: root

    required property DeveloperWorkspaceModel workspace
    // Where the transcript sits in the block, and whether it shows.
    readonly property real transcriptTop: transcript.y
    readonly property bool transcriptShown: transcript.visible

    // The user asked for a chat; its transcript comes below the list.
    signal chatAsked()

    objectName: "teamChatsBlock"
    spacing: 12

    Label {
        objectName: "teamChatTitle"
        Layout.fillWidth: true
        text: root.workspace.teamChatTitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSize
        font.weight: Font.DemiBold
    }
    Repeater {
        model: root.workspace.teamChatRows

        SheetButton {
            id: chat

            required property var modelData

            objectName: "teamChatButton"
            colors: Theme.colors
            text: chat.modelData.label
            onClicked: {
                root.workspace.readChat(chat.modelData.id)
                root.chatAsked()
            }
        }
    }
    SheetButton {
        objectName: "loadMoreChatsButton"
        colors: Theme.colors
        visible: root.workspace.moreChats
        text: "Load more chats"
        onClicked: root.workspace.loadMoreChats()
    }
    SelectableText {
        id: transcript

        objectName: "transcript"
        Layout.fillWidth: true
        visible: root.workspace.teamChatText.length > 0
        text: root.workspace.teamChatText
        font.family: "monospace"
    }
}
