pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The window's toolbar: history toggle, New chat, the mode and model pickers, and settings.
ToolBar {
    id: root

    required property ChatWindowState windowState

    implicitHeight: 44
    background: Rectangle {
        color: Theme.background

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacing
        anchors.rightMargin: Theme.spacing
        spacing: Theme.spacingSmall

        ToolbarButton {
            objectName: "sidebarButton"
            symbol: "sidebar.left"
            help: "Chat history"
            onClicked: root.windowState.toggleSidebar()
        }
        ToolbarButton {
            objectName: "newChatButton"
            symbol: "square.and.pencil"
            help: "New chat"
            onClicked: root.windowState.newChat()
        }
        ModePicker {
            objectName: "modePicker"
            pickers: root.windowState.pickers
        }
        ModelPicker {
            objectName: "modelPicker"
            pickers: root.windowState.pickers
        }
        Item {
            Layout.fillWidth: true
        }
        ToolbarButton {
            objectName: "settingsButton"
            symbol: "gear"
            onClicked: root.windowState.showSettings = true
        }
    }
}
