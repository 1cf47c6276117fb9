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

    ColumnLayout {
        anchors.fill: parent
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
        // Side by side while both labels fit on one line; else stacked, the removal first and as
        // wide as the dialog, its address breaking onto more lines rather than leaving any out.
        GridLayout {
            id: buttons

            readonly property bool sideBySide: !confirm.visible
                || cancel.implicitWidth + confirm.implicitWidth + buttons.columnSpacing <= buttons.width

            objectName: "removalButtons"
            Layout.fillWidth: true
            columnSpacing: Theme.spacing
            rowSpacing: Theme.spacing

            Item {
                Layout.row: 0
                Layout.column: 0
                Layout.fillWidth: true
                visible: buttons.sideBySide
            }
            SheetButton {
                id: cancel

                objectName: "cancelRemovalButton"
                Layout.row: buttons.sideBySide ? 0 : 1
                Layout.column: buttons.sideBySide ? 1 : 0
                Layout.fillWidth: !buttons.sideBySide
                colors: Theme.colors
                text: "Cancel"
                onClicked: root.dismissed()
            }
            SheetButton {
                id: confirm

                objectName: "confirmRemovalButton"
                Layout.row: 0
                Layout.column: buttons.sideBySide ? 2 : 0
                Layout.fillWidth: !buttons.sideBySide
                colors: Theme.colors
                prominent: true
                tint: Theme.destructive
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                visible: root.confirmLabel.length > 0
                text: root.confirmLabel
                onClicked: root.confirmed()
            }
        }
    }
}
