import QtQuick
import QtQuick.Layouts
import Vantry

// The window's root: the sign-in screen while nobody is signed in, the chat window once someone
// is; above them the storage banner and, for a signed-in user, the team bar; over them the
// developer workspace sheet and the storage alert. The window's owner makes the models below and
// hands them down; the chat window's are made afresh for each sign-in. (Its components stay unbound: Qt 6.4 refuses a bound one in a Loader.)
Item {
    id: root

    required property AuthViewModel auth
    required property ContentViewModel content
    required property SignedInModels signedIn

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
        // The sign-in screen is made from its file when it shows: a start with a stored session
        // never loads its views.
        Loader {
            id: windowContent

            readonly property bool chatShown: root.signedIn.windowShown

            objectName: "windowContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            onChatShownChanged: windowContent.follow()
            Component.onCompleted: windowContent.follow()

            function follow() {
                if (windowContent.chatShown)
                    windowContent.sourceComponent = chatWindow
                else
                    windowContent.setSource(Qt.resolvedUrl("LoginView.qml"),
                                            {objectName: "signInScreen", auth: root.auth})
            }
        }
    }
    Component {
        id: chatWindow

        ChatView {
            id: chat

            objectName: "chatWindow"
            windowState: root.signedIn.windowState
            settingsKeys: root.signedIn.settingsKeys
            settingsModel: root.signedIn.settingsModel
            displayName: root.auth.displayName
            onSignInRequested: root.auth.signInWithGoogle()
            onSignOutRequested: {
                chat.windowState.showSettings = false
                root.auth.signOut()
            }
        }
    }

    Sheet {
        objectName: "developerWorkspaceSheet"
        // A window lower than the sheet keeps all of it on screen; its scrolling part gives way.
        height: Math.min(implicitHeight, root.height - 2 * Theme.spacingLarge)
        shown: root.content.showsDeveloperWorkspace
        onDismissed: root.content.showsDeveloperWorkspace = false

        // A fresh state for each showing; the view goes with it. Made by its address, so that its
        // views load when a developer first opens it, not with every window.
        Loader {
            id: workspaceLoader

            readonly property DeveloperWorkspaceModel workspace: root.content.workspace

            objectName: "developerWorkspaceLoader"
            anchors.fill: parent
            onWorkspaceChanged: workspaceLoader.follow()
            Component.onCompleted: workspaceLoader.follow()

            function follow() {
                if (workspaceLoader.workspace)
                    workspaceLoader.setSource(Qt.resolvedUrl("DeveloperWorkspaceView.qml"),
                                              {workspace: workspaceLoader.workspace})
                else
                    workspaceLoader.source = ""
            }
        }
        Connections {
            target: workspaceLoader.item
            ignoreUnknownSignals: true

            function onDone() {
                root.content.showsDeveloperWorkspace = false
            }
        }
    }
    // Made when it first shows: most starts never show it.
    Loader {
        active: root.content.showsStorageProblem || item !== null
        sourceComponent: storageAlert
    }
    Component {
        id: storageAlert

        StorageAlert {
            shown: root.content.showsStorageProblem
            message: root.content.storageProblemMessage
            onDismissed: root.content.showsStorageProblem = false
            onQuitRequested: root.content.quit()
        }
    }
}
