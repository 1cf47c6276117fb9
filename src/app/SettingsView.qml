pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The settings sheet: own keys, connected services, chat sync, Voduzo and signing out. The chat
// window presents it and closes it on `done`; it edits settings that live in the models it gets.
Page {
    id: root

    required property OwnKeyRowsModel keys
    required property SettingsViewModel settings
    // The chat's Voduzo state: on, possible in this mode, always on in this mode (Code).
    required property bool voduzoEnabled
    required property bool voduzoAvailable
    required property bool voduzoRequired
    // The slug of the chat's model; empty for none.
    required property string currentModel

    readonly property bool dark: root.settings.appearance === "dark"
                                 || (root.settings.appearance !== "light" && ThemeState.systemDark)
    readonly property ThemeColors colors: ThemeColors {
        dark: root.dark
    }

    // The user switched Voduzo; the presenter stores the choice.
    signal voduzoToggled(bool on)
    // "Connectors…" was pressed; the window shows its connectors sheet.
    signal connectorsRequested()
    signal signOutRequested()
    // Done was pressed.
    signal done()

    implicitWidth: 480
    implicitHeight: 620
    title: qsTr("Settings")
    palette.window: root.colors.background
    palette.windowText: root.colors.textPrimary
    palette.base: root.colors.background
    palette.alternateBase: root.colors.surface
    palette.text: root.colors.textPrimary
    palette.button: root.colors.surface
    palette.buttonText: root.colors.textPrimary
    palette.placeholderText: root.colors.textTertiary
    palette.highlight: root.colors.accent
    palette.mid: root.colors.border
    palette.dark: root.colors.border
    palette.light: root.colors.surface

    background: Rectangle {
        color: root.colors.background
    }

    header: ToolBar {
        implicitHeight: 48
        background: Rectangle {
            color: root.colors.background
        }

        Item {
            anchors.fill: parent

            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: root.title
                color: root.colors.textPrimary
                font.pixelSize: Theme.titleFontSize
                font.weight: Font.DemiBold
            }
            Button {
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingLarge
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Done")
                font.weight: Font.DemiBold
                onClicked: root.done()
            }
        }
    }

    onCurrentModelChanged: root.keys.currentModel = root.currentModel
    Component.onCompleted: root.keys.currentModel = root.currentModel

    ScrollView {
        id: scroller

        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth - 2 * Theme.spacingLarge
            x: Theme.spacingLarge
            spacing: Theme.spacingLarge + Theme.spacing

            Item {
                implicitHeight: Theme.spacing
            }
            OwnKeysSection {
                keys: root.keys
                colors: root.colors
            }
            SettingsSection {
                colors: root.colors
                title: qsTr("Connected Services")
                footer: qsTr("Sign in to Gmail and other services so the assistant can act in them.")

                Button {
                    flat: true
                    objectName: "connectorsButton"
                    text: qsTr("Connectors…")
                    palette.buttonText: root.colors.accent
                    onClicked: root.connectorsRequested()
                }
            }
            ChatSyncSection {
                settings: root.settings
                colors: root.colors
                onDeleteRequested: confirmation.open()
            }
            SettingsSection {
                objectName: "voduzoSection"
                colors: root.colors
                footer: root.settings.voduzoFooter(root.voduzoRequired)

                RowLayout {
                    Layout.fillWidth: true

                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: qsTr("Voduzo Mode")
                        color: root.colors.textPrimary
                        opacity: voduzo.enabled ? 1 : 0.5
                        font.pixelSize: Theme.fontSize
                    }
                    Switch {
                        id: voduzo

                        objectName: "voduzoSwitch"
                        checked: root.voduzoEnabled
                        enabled: root.voduzoAvailable && !root.voduzoRequired
                        onToggled: root.voduzoToggled(checked)
                    }
                }
            }
            SettingsSection {
                colors: root.colors
                footer: qsTr("ChatGPT, Claude, Gemini, Gemma, Grok, DeepSeek, Muse and Meta AI, and their logos, are trademarks of their respective owners. Vantry is an independent application and is not affiliated with, sponsored by, or endorsed by OpenAI, Anthropic, Google, xAI, DeepSeek, or Meta Platforms, Inc.")

                Button {
                    flat: true
                    text: qsTr("Sign Out")
                    palette.buttonText: root.colors.destructive
                    onClicked: root.signOutRequested()
                }
            }
            Item {
                implicitHeight: Theme.spacing
            }
        }
    }

    Dialog {
        id: confirmation

        objectName: "confirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(root.width - 2 * Theme.spacingLarge, 360)
        padding: Theme.spacingLarge
        modal: true
        palette: root.palette
        Overlay.modal: Rectangle {
            color: "#66000000"
        }
        title: qsTr("Delete your synced chats?")

        Label {
            textFormat: Text.PlainText
            width: confirmation.availableWidth
            text: qsTr("They're deleted from Vantry's server, and from your other devices the next time those sync. The chats on this device stay, and sync turns off here.")
            wrapMode: Text.Wrap
        }

        footer: RowLayout {
            spacing: Theme.spacing

            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "confirmCancel"
                Layout.bottomMargin: Theme.spacingLarge
                text: qsTr("Cancel")
                onClicked: confirmation.close()
            }
            Button {
                objectName: "confirmDelete"
                Layout.rightMargin: Theme.spacingLarge
                Layout.bottomMargin: Theme.spacingLarge
                text: qsTr("Delete Synced Chats")
                palette.buttonText: root.colors.destructive
                onClicked: {
                    confirmation.close()
                    root.settings.deleteSyncedChats()
                }
            }
        }
    }
}
