import QtQuick
import QtQuick.Layouts
import Vantry

// The window's root: the sign-in screen while nobody is signed in, the chat window once someone
// is; above them the storage banner and, for a signed-in user, the team bar; over them the
// developer workspace sheet and the storage alert. The window's owner makes every model below
// once and hands them down. (Its components stay unbound: Qt 6.4 refuses a bound one in a Loader.)
Item {
    id: root

    required property AuthViewModel auth
    required property ContentViewModel content
    required property ChatWindowState windowState
    // The settings sheet's models; without them the sheet is a bare frame.
    property OwnKeyRowsModel settingsKeys: null
    property SettingsViewModel settingsModel: null

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StorageBanner {
            visible: root.content.hasStorageProblem
            Layout.fillWidth: true
            onClicked: root.content.showsStorageProblem = true
        }
        TeamBar {
            visible: root.auth.isAuthenticated
            Layout.fillWidth: true
            developerEntry: root.auth.developerEntry
            onWorkspaceRequested: root.content.showsDeveloperWorkspace = true
        }
        Loader {
            objectName: "windowContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: root.auth.isAuthenticated ? chatWindow : signInScreen
        }
    }

    Component {
        id: signInScreen

        LoginView {
            objectName: "signInScreen"
            auth: root.auth
        }
    }
    Component {
        id: chatWindow

        ChatView {
            objectName: "chatWindow"
            windowState: root.windowState
            settingsKeys: root.settingsKeys
            settingsModel: root.settingsModel
            displayName: root.auth.displayName
            onSignInRequested: root.auth.signInWithGoogle()
            onSignOutRequested: {
                root.windowState.showSettings = false
                root.auth.signOut()
            }
        }
    }

    Sheet {
        objectName: "developerWorkspaceSheet"
        shown: root.content.showsDeveloperWorkspace
        onDismissed: root.content.showsDeveloperWorkspace = false

        DeveloperWorkspaceView {
            onDone: root.content.showsDeveloperWorkspace = false
        }
    }
    StorageAlert {
        shown: root.content.showsStorageProblem
        message: root.content.storageProblemMessage
        onDismissed: root.content.showsStorageProblem = false
        onQuitRequested: root.content.quit()
    }
}
