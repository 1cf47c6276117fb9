pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The sign-in screen: the brand, and Google, Microsoft and the developer sheet as ways in. It
// shows the sign-in state's progress and error; signing in is the view model's.
Page {
    id: root

    required property AuthViewModel auth

    property bool showsDeveloperLogin: false
    palette.window: Theme.background
    palette.windowText: Theme.textPrimary
    palette.button: Theme.surface
    palette.buttonText: Theme.textPrimary
    palette.mid: Theme.border
    palette.dark: Theme.border
    palette.light: Theme.surface
    palette.highlight: Theme.accent

    background: Rectangle {
        color: Theme.background
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.bottomMargin: 48
        spacing: 32

        Item {
            Layout.fillHeight: true
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 18

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 88
                implicitHeight: 88
                radius: 22
                color: "white"

                Image {
                    anchors.centerIn: parent
                    height: 54
                    width: 54
                    source: "qrc:/vantry/brand/Logo.svg"
                    sourceSize.width: 108
                    sourceSize.height: 108
                    fillMode: Image.PreserveAspectFit
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Vantry"
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6

                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: "Vantry"
                    color: Theme.textPrimary
                    font.pixelSize: Theme.largeTitleFontSize
                    font.bold: true
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: "Chat with the world's best AI models."
                    color: Theme.textSecondary
                    font.pixelSize: Theme.subheadlineFontSize
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 420
            spacing: 12

            Label {
                objectName: "errorText"
                Layout.fillWidth: true
                visible: root.auth.errorMessage.length > 0
                text: root.auth.errorMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.destructive
                font.pixelSize: Theme.captionFontSize
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: Theme.spacing

                SignInButton {
                    objectName: "googleButton"
                    highlighted: true
                    enabled: !root.auth.isLoading
                    busy: root.auth.isLoading
                    text: root.auth.isLoading ? "Signing in…" : "Sign in with Google"
                    onClicked: root.auth.signInWithGoogle()
                }
                Button {
                    objectName: "cancelButton"
                    visible: root.auth.isLoading
                    text: "Cancel"
                    onClicked: root.auth.cancelSignIn()
                }
            }
            SignInButton {
                objectName: "microsoftButton"
                Layout.alignment: Qt.AlignHCenter
                enabled: !root.auth.isLoading
                text: "Sign in with Microsoft"
                onClicked: root.auth.signInWithMicrosoft(false)
            }
            Button {
                objectName: "developerButton"
                Layout.alignment: Qt.AlignHCenter
                enabled: !root.auth.isLoading
                text: "Log in for developers"
                onClicked: root.showsDeveloperLogin = true
            }
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: "By continuing you agree to our Terms of Service."
                color: Theme.textTertiary
                font.pixelSize: Theme.caption2FontSize
            }
        }
    }

    DeveloperLoginView {
        objectName: "developerSheet"
        auth: root.auth
        visible: root.showsDeveloperLogin
        onClosed: root.showsDeveloperLogin = false
    }
}
