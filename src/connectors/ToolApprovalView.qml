pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// Asks the user to allow or refuse one tool call and reports the choice. The call's tool and
// summary show as plain text in full, scrolling when long. Neither button is a default: Return
// and Enter decide nothing, only a click or a focused button's Space does.
Page {
    id: root

    required property string tool
    required property string summary

    // True allows the action.
    signal decision(bool allow)

    implicitWidth: 520
    implicitHeight: Math.min(480, column.implicitHeight + 2 * Theme.spacingLarge)
    // The sheet's own background shows through.
    background: null
    Keys.onReturnPressed: event => event.accepted = true
    Keys.onEnterPressed: event => event.accepted = true

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacing

        Label {
            Layout.fillWidth: true
            text: qsTr("Allow this action?")
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Theme.titleFontSize
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "approvalTool"
            Layout.fillWidth: true
            text: root.tool
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            color: Theme.textSecondary
            font.family: "monospace"
            font.pixelSize: Theme.captionFontSize
        }
        ScrollView {
            id: scroller

            objectName: "approvalSummaryScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: summaryText.implicitHeight + 2 * Theme.spacing
            clip: true
            contentWidth: availableWidth
            // A long change shows that it goes on below.
            ScrollBar.vertical.policy: summaryText.height > scroller.availableHeight ? ScrollBar.AlwaysOn
                                                                                    : ScrollBar.AsNeeded

            background: Rectangle {
                color: Theme.background
                border.color: Theme.border
                radius: Theme.spacingSmall
            }

            Text {
                id: summaryText

                objectName: "approvalSummary"
                width: scroller.availableWidth
                padding: Theme.spacing
                text: root.summary
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                color: Theme.textPrimary
                font.family: "monospace"
                font.pixelSize: Theme.captionFontSize
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spacing

            Button {
                objectName: "denyButton"
                text: qsTr("Don't Allow")
                onClicked: root.decision(false)
            }
            Button {
                objectName: "allowButton"
                text: qsTr("Allow")
                onClicked: root.decision(true)
            }
        }
    }
}
