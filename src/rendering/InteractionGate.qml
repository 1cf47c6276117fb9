pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// Covers an idle page: a click starts using it and never reaches the page; the wheel passes on
// to the list around it.
Item {
    id: root

    signal activated

    // A mouse area, not a tap handler: it leaves the wheel to the items below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: root.activated()
    }

    Rectangle {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        width: label.implicitWidth + 16
        height: label.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.92)
        border.color: Theme.border
        border.width: 1

        Text {
            textFormat: Text.PlainText
            id: label
            anchors.centerIn: parent
            text: qsTr("Click to use")
            color: Theme.textSecondary
            font.pixelSize: 10
            font.weight: Font.Medium
        }
    }
}
