pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// One row of the activity card: a phase with its label, or a task with its provider's dot, its
// model and its text.
Row {
    id: root

    required property bool isTask
    required property string label
    required property string detail
    required property int icon
    required property bool strong
    required property bool pulses
    required property color dotColor
    required property real dotOpacity
    property real pulseOpacity: 1
    property bool spinning: true

    spacing: 10

    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14

        BusyIndicator {
            anchors.centerIn: parent
            visible: root.icon === ActivityPresenter.Spinner
            running: visible && root.spinning
            width: 20
            height: 20
            scale: 0.6
            padding: 0
            // The style draws its dots in this role.
            palette.dark: Theme.textSecondary
        }
        SymbolIcon {
            anchors.centerIn: parent
            visible: root.icon === ActivityPresenter.Checkmark
            symbol: "checkmark"
            size: 10
            weight: Font.Bold
            color: Theme.textTertiary
        }
        Rectangle {
            anchors.centerIn: parent
            visible: root.icon === ActivityPresenter.Circle
            width: 8
            height: 8
            radius: 4
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b,
                                  Theme.textTertiary.a * 0.4)
        }
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        visible: root.isTask
        width: 6
        height: 6
        radius: 3
        color: root.dotColor
        opacity: root.dotOpacity
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        textFormat: Text.PlainText
        color: root.strong ? Theme.textPrimary : Theme.textTertiary
        font.pixelSize: Theme.subheadlineFontSize
        font.weight: root.isTask ? Font.Medium : Font.Normal
        opacity: !root.isTask && root.pulses ? root.pulseOpacity : 1
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        visible: root.isTask
        width: Math.max(0, root.width - x)
        text: root.detail
        textFormat: Text.PlainText
        color: Theme.textTertiary
        font.pixelSize: Theme.subheadlineFontSize
        elide: Text.ElideRight
        maximumLineCount: 1
        opacity: root.isTask && root.pulses ? root.pulseOpacity : 1
    }
}
