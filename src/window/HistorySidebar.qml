pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The history column: the user's chats newest first (in Code mode with the terminal app's), the
// button that grants access to the terminal app's folder where a sandbox needs it, or "No chats
// yet". A row chosen becomes the window's selection, which opens it.
Rectangle {
    id: root

    required property ChatWindowState windowState
    readonly property HistoryModel history: root.windowState.history

    color: Theme.background

    ColumnLayout {
        objectName: "historyList"
        anchors.fill: parent
        anchors.margins: Theme.spacingSmall
        visible: root.history.count > 0 || root.history.offersTerminalAccess
        spacing: 0

        ToolButton {
            id: accessButton

            objectName: "terminalAccessButton"
            Layout.fillWidth: true
            Layout.topMargin: 3
            Layout.bottomMargin: 3
            visible: root.history.offersTerminalAccess
            leftPadding: Theme.spacing
            rightPadding: Theme.spacing
            Accessible.name: "Show terminal chats…"
            onClicked: root.windowState.showTerminalChats()

            contentItem: RowLayout {
                spacing: 6

                SymbolIcon {
                    symbol: "terminal"
                    size: Theme.subheadlineFontSize + 2
                    color: Theme.colors.codeAccentText
                }
                Text {
                    Layout.fillWidth: true
                    text: "Show terminal chats…"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.colors.codeAccentText
                    font.pixelSize: Theme.subheadlineFontSize
                }
            }
            background: Rectangle {
                radius: Theme.spacingSmall
                color: accessButton.hovered ? Theme.surfaceRaised : "transparent"
            }

            PlainToolTip {
                visible: accessButton.hovered
                text: "Choose the .vantry folder in your home folder once, and chats from the Vantry terminal app appear here"
            }
        }
        ListView {
            id: list

            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.history
            spacing: 1
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: HistoryRow {
                id: row

                selected: row.chatId === root.windowState.sidebarSelection
                onChosen: chatId => root.windowState.sidebarSelection = chatId
                onDeleteRequested: (chatId, isTerminal) => {
                    if (isTerminal)
                        root.windowState.askToDeleteTerminalChat(chatId)
                    else
                        root.windowState.deleteConversation(chatId)
                }
            }
        }
    }

    Column {
        objectName: "noChats"
        anchors.centerIn: parent
        visible: !root.history.count && !root.history.offersTerminalAccess
        spacing: Theme.spacing

        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "clock"
            size: 28
            color: Theme.textTertiary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No chats yet"
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pixelSize: Theme.captionFontSize
        }
    }

    // Made when it first opens, by its address: Qt 6.4 refuses a bound component in a Loader. A
    // dialog of its own, so it takes no focus from the column.
    SheetContentLoader {
        focus: false
        address: Qt.resolvedUrl("TerminalChatDeletion.qml")
        wanted: root.windowState.terminalDeletionOpen
        properties: ({windowState: root.windowState})
    }
}
