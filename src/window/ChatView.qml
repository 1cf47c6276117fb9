pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// The chat window's content: the history column beside the detail column, and the sheets. All of
// it reads the one window state and its view model. The root view's owner makes a state for each
// signed-in window; the window keeps it for its life.
Item {
    id: root

    required property ChatWindowState windowState
    // The settings sheet's models, from the root view; without them the sheet is a bare frame.
    property OwnKeyRowsModel settingsKeys: null
    property SettingsViewModel settingsModel: null
    // The signed-in user's first name, for the greeting; empty for none.
    property string displayName: ""

    readonly property string title: "Vantry"

    // A command asked for a sign-in.
    signal signInRequested()
    // Sign out was pressed in the settings sheet, or a command asked for it.
    signal signOutRequested()

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        // A grip wider than the line it draws.
        handle: Rectangle {
            implicitWidth: 5
            color: Theme.background

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 1
                height: parent.height
                color: Theme.border
            }
        }

        HistorySidebar {
            objectName: "historySidebar"
            visible: root.windowState.sidebarShown
            windowState: root.windowState
            SplitView.minimumWidth: 200
            SplitView.preferredWidth: 250
            SplitView.maximumWidth: 340
        }
        DetailColumn {
            SplitView.fillWidth: true
            windowState: root.windowState
            onSignInRequested: root.signInRequested()
            onSignOutRequested: root.signOutRequested()
        }
    }

    Binding {
        target: root.windowState.emptyState
        property: "displayName"
        value: root.displayName
    }

    ChatSheets {
        anchors.fill: parent
        windowState: root.windowState
        settingsKeys: root.settingsKeys
        settingsModel: root.settingsModel
        onSignOutRequested: root.signOutRequested()
    }
}
