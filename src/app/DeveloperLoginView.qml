pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The developer sign-in sheet: the same two providers, signing in for the team workspace. It
// closes itself once a sign-in it started has signed the user in.
Dialog {
    id: root

    required property AuthViewModel auth

    modal: true
    anchors.centerIn: parent
    width: 500
    padding: 26
    closePolicy: Popup.CloseOnEscape
    palette.window: Theme.background
    palette.windowText: Theme.textPrimary
    palette.button: Theme.surface
    palette.buttonText: Theme.textPrimary
    palette.mid: Theme.border
    palette.dark: Theme.border
    palette.light: Theme.surface
    palette.highlight: Theme.accent

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radius
        border.color: Theme.border
    }

    Connections {
        target: root.auth
        function onSignInEnded() {
            if (root.visible && root.auth.isAuthenticated)
                root.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 18

        RowLayout {
            Layout.fillWidth: true

            Label {
                textFormat: Text.PlainText
                text: "Log in for developers"
                color: Theme.textPrimary
                font.pixelSize: Theme.title2FontSize
                font.bold: true
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "closeButton"
                text: "Close"
                onClicked: root.close()
            }
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Use your custom-domain work account."
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "developerGoogleButton"
            text: "Continue with Google"
            enabled: !root.auth.isLoading
            onClicked: root.auth.signInDeveloperWithGoogle()
        }
        Button {
            objectName: "developerMicrosoftButton"
            text: "Continue with Microsoft"
            enabled: !root.auth.isLoading
            onClicked: root.auth.signInWithMicrosoft(true)
        }
        Label {
            objectName: "developerErrorText"
            Layout.fillWidth: true
            visible: root.auth.errorMessage.length > 0
            text: root.auth.errorMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.destructive
        }
    }
}
