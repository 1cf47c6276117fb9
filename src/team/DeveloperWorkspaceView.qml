pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// "Vantry for developers": the introduction, the team section when the organisation has one, the
// user's custom MCP servers, the status line and the reload button. It loads once when shown.
Page {
    id: root

    required property DeveloperWorkspaceModel workspace
    // What the team section's last request brings into view, its top at the top of the scrolling
    // part once laid out: "chats" or "transcript"; empty again once the user scrolls.
    property string revealing: ""

    signal done()

    objectName: "DeveloperWorkspaceView"
    implicitWidth: 760
    implicitHeight: 740
    padding: 24
    palette.window: Theme.surface
    palette.windowText: Theme.textPrimary
    palette.base: Theme.background
    palette.text: Theme.textPrimary
    palette.button: Theme.surfaceRaised
    palette.buttonText: Theme.textPrimary
    palette.placeholderText: Theme.textTertiary
    palette.highlight: Theme.accent
    palette.mid: Theme.border
    palette.dark: Theme.border
    palette.light: Theme.surfaceRaised
    // The sheet's own background shows through.
    background: null
    Component.onCompleted: root.workspace.reload()

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        RowLayout {
            Layout.fillWidth: true

            Label {
                Layout.fillWidth: true
                text: "Vantry for developers"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.title2FontSize
                font.bold: true
            }
            SheetButton {
                objectName: "workspaceDoneButton"
                colors: Theme.colors
                text: "Done"
                font.weight: Font.DemiBold
                onClicked: root.done()
            }
        }
        Label {
            Layout.fillWidth: true
            text: "Sign in with Google or Microsoft using a verified custom-domain email. Profiles and connector credentials belong to each person and are never shared with the team. Owners and administrators can read synced team chats after the member accepts the managed-chat notice."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontSize
        }
        ScrollView {
            id: scroll

            objectName: "workspaceScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            // The column follows the width, so nothing scrolls sideways; the bar, even unseen,
            // would take the clicks along the foot of the column.
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ColumnLayout {
                objectName: "workspaceColumn"
                width: scroll.availableWidth - Theme.spacingLarge
                spacing: 14
                enabled: !root.workspace.busy
                opacity: enabled ? 1 : 0.5

                TeamSection {
                    id: team

                    Layout.fillWidth: true
                    visible: root.workspace.teamEnabled
                    workspace: root.workspace
                    onChatsAsked: root.revealing = "chats"
                    onChatAsked: root.revealing = "transcript"
                }
                McpServersSection {
                    Layout.fillWidth: true
                    workspace: root.workspace
                }
            }
        }
        // The place of what was asked for settles as the layouts run and the answer arrives;
        // the scrolling part follows it until the user moves it.
        Binding {
            target: scroll.contentItem
            property: "contentY"
            when: (root.revealing === "chats" && team.chatsShown)
                  || (root.revealing === "transcript" && team.transcriptShown)
            value: Math.max(0, Math.min(team.y + (root.revealing === "chats" ? team.chatsTop : team.transcriptTop),
                                        scroll.contentHeight - scroll.availableHeight))
            restoreMode: Binding.RestoreNone
        }
        Connections {
            target: scroll.contentItem as Flickable

            function onMovementStarted() {
                root.revealing = ""
            }
        }
        Connections {
            target: scroll.ScrollBar.vertical

            function onPressedChanged() {
                root.revealing = ""
            }
        }
        SelectableText {
            objectName: "statusLine"
            Layout.fillWidth: true
            text: root.workspace.status
            font.pixelSize: Theme.subheadlineFontSize
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            SheetButton {
                objectName: "reloadButton"
                colors: Theme.colors
                text: "Reload"
                enabled: !root.workspace.busy
                opacity: enabled ? 1 : 0.5
                onClicked: root.workspace.reload()
            }
            BusyIndicator {
                objectName: "busyIndicator"
                visible: root.workspace.busy
                running: root.workspace.busy
                implicitWidth: 24
                implicitHeight: 24
                // The style draws its dots in this colour.
                palette.dark: Theme.textSecondary
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
    // Closing in any way forgets the member; only the destructive button removes them.
    MemberRemovalDialog {
        shown: root.workspace.removalPending
        confirmLabel: root.workspace.removalLabel
        onConfirmed: root.workspace.confirmRemoval()
        onDismissed: root.workspace.cancelRemoval()
    }
}
