import QtQuick
import QtQuick.Layouts
import Vantry

// The detail column: the toolbar, then the message list over the run bars, the terminal chat bar
// and the input area, with no spacing between them. Regions built elsewhere sit in named slots.
Rectangle {
    id: root

    required property ChatWindowState windowState
    // Shown and gone with the window: closing it hides it; quitting is seen by the hooks.
    readonly property bool windowShown: root.Window.window !== null && root.Window.window.visible

    // The view model asked for a sign-in or a sign-out.
    signal signInRequested()
    signal signOutRequested()

    color: Theme.background
    onWindowShownChanged: root.followWindow()
    Component.onCompleted: root.followWindow()
    Component.onDestruction: hooks.disappear()

    WindowHooks {
        id: hooks

        windowState: root.windowState
        onSignInRequested: root.signInRequested()
        onSignOutRequested: root.signOutRequested()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ChatToolbar {
            Layout.fillWidth: true
            windowState: root.windowState
        }
        // It takes the height the other items leave.
        MessageList {
            id: messageList

            Layout.fillWidth: true
            Layout.fillHeight: true
            windowState: root.windowState
        }
        // The run bars, present only while their runs or requests exist.
        PlanApprovalCard {
            objectName: "planApproval"
            Layout.fillWidth: true
            viewModel: root.windowState.viewModel
            status: root.windowState.runStatus
        }
        CloudPendingBar {
            objectName: "cloudPendingBar"
            Layout.fillWidth: true
            status: root.windowState.runStatus
        }
        BackgroundAgentsBar {
            objectName: "backgroundAgentsBar"
            Layout.fillWidth: true
            status: root.windowState.runStatus
        }
        Loader {
            objectName: "terminalChatBar"
            Layout.fillWidth: true
            active: root.windowState.terminalChatBarShown
            visible: active
            sourceComponent: TerminalChatBar {
                viewModel: root.windowState.viewModel
                bars: root.windowState.codeBars
            }
        }
        Rectangle {
            id: inputBar

            objectName: "inputBar"
            Layout.fillWidth: true
            z: 1
            implicitHeight: composer.implicitHeight
            color: Theme.background

            Composer {
                id: composer

                objectName: "composer"
                width: parent.width
                viewModel: root.windowState.viewModel
                onCredentialsRequested: root.windowState.showConnectors = true
                onListKeyPressed: key => messageList.scrollByKey(key)
            }
            // The slash-command menu rises from the input area's top edge over the list and the
            // bars instead of pushing them.
            SlashMenu {
                objectName: "slashMenu"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.top
                z: 1
                viewModel: root.windowState.viewModel
            }
        }
        Loader {
            objectName: "codeStatusLine"
            Layout.fillWidth: true
            active: root.windowState.codeBars.statusLineShown
            visible: active
            sourceComponent: CodeStatusLine {
                bars: root.windowState.codeBars
            }
        }
    }

    function followWindow() {
        if (root.windowShown)
            hooks.appear()
        else
            hooks.disappear()
    }
}
