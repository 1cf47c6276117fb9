pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The plan card: while a plan waits for the go-ahead, it asks whether to start on it.
RunStatusBar {
    id: root

    required property ChatViewModel viewModel
    required property RunStatusPresenter status

    shown: root.status.planShown
    horizontalInset: 20
    verticalInset: 11
    fill: Qt.rgba(Theme.colors.codeAccent.r, Theme.colors.codeAccent.g, Theme.colors.codeAccent.b, 0.12)

    RowLayout {
        width: parent.width
        spacing: 10

        SymbolIcon {
            symbol: "list.bullet.rectangle"
            size: 13
            color: Theme.colors.codeAccent
        }
        Text {
            text: qsTr("Start on this plan?")
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Theme.subheadlineFontSize
            font.weight: Font.Medium
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        BarButton {
            objectName: "rejectPlanButton"
            text: qsTr("No, discard")
            font.weight: Font.Normal
            onClicked: root.viewModel.rejectPlan()
        }
        Button {
            id: approve

            objectName: "approvePlanButton"
            text: qsTr("Approve & run")
            font.pixelSize: Theme.captionFontSize
            font.weight: Font.DemiBold
            leftPadding: 10
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            contentItem: Text {
                text: approve.text
                textFormat: Text.PlainText
                font: approve.font
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 5
                color: Theme.colors.codeAccent
                opacity: approve.down ? 0.75 : 1
            }
            onClicked: root.viewModel.approvePlan()
        }
    }
}
