pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// The progress of the run under the last message: a header, one row per phase or per task, and
// Stop. Rows in progress fade in and out while the card is on screen.
Item {
    id: root

    required property ActivityPresenter activity
    // Whether any of the card lies in the list's visible part; the pulse runs only then.
    property bool onScreen: true

    // The fading rows' opacity, between full and 45 %.
    property real pulseOpacity: 1

    signal stop()

    implicitHeight: column.implicitHeight

    SequentialAnimation on pulseOpacity {
        running: root.onScreen && root.visible
        loops: Animation.Infinite
        alwaysRunToEnd: false
        onRunningChanged: {
            if (!running)
                root.pulseOpacity = 1
        }

        NumberAnimation {
            to: 0.45
            duration: 850
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            to: 1
            duration: 850
            easing.type: Easing.InOutQuad
        }
    }

    Column {
        id: column

        x: 24
        width: root.width - 48
        spacing: 10

        Text {
            objectName: "activityHeader"
            visible: text !== ""
            text: root.activity.header
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pixelSize: Theme.captionFontSize
            font.weight: Font.DemiBold
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.6
        }
        Repeater {
            model: root.activity
            delegate: ActivityRow {
                width: column.width
                pulseOpacity: root.pulseOpacity
                spinning: root.onScreen && root.visible
            }
        }
        AbstractButton {
            objectName: "stopButton"
            topPadding: 2
            text: qsTr("Stop")
            Accessible.name: text
            onClicked: root.stop()
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pixelSize: Theme.captionFontSize
                font.weight: Font.Medium
            }
        }
    }
}
