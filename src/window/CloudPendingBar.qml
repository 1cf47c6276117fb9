pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vantry

// The background tasks bar: how many requests sent to the background still run.
RunStatusBar {
    id: root

    required property RunStatusPresenter status

    shown: root.status.tasksShown

    RowLayout {
        width: parent.width
        spacing: 8

        SymbolIcon {
            symbol: "cloud.fill"
            size: 12
            color: Theme.textSecondary
        }
        Text {
            objectName: "runningTasksText"
            text: root.status.tasksText
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: Theme.captionFontSize
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("— answers land in the chat when they are done")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textTertiary
            font.pixelSize: Theme.captionFontSize
        }
    }
}
