pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// Asks before a member leaves the team; `confirmLabel` names the member ("Remove " and the
// e-mail), empty when no member is named.
Sheet {
    id: root

    required property string confirmLabel

    signal confirmed()

    objectName: "memberRemovalDialog"
    width: 420
    padding: Theme.spacingLarge + Theme.spacing
    palette.button: Theme.surfaceRaised
    palette.buttonText: Theme.textPrimary

    contentItem: ColumnLayout {
        spacing: Theme.spacingLarge

        Label {
            Layout.fillWidth: true
            text: "Remove this member from the plan?"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.titleFontSize
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            text: "Team access ends immediately. Their personal account and connector credentials remain theirs."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            Item {
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "cancelRemovalButton"
                colors: Theme.colors
                text: "Cancel"
                onClicked: root.dismissed()
            }
            SheetButton {
                objectName: "confirmRemovalButton"
                colors: Theme.colors
                prominent: true
                tint: Theme.destructive
                visible: root.confirmLabel.length > 0
                text: root.confirmLabel
                onClicked: root.confirmed()
            }
        }
    }
}
