pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// One segment of a small segmented control, in the theme's colours: the chosen one is filled.
TabButton {
    id: root

    font.pixelSize: 11
    focusPolicy: Qt.NoFocus
    implicitHeight: 22

    background: Rectangle {
        radius: 5
        color: root.checked ? Theme.border : "transparent"
    }

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.checked ? Theme.textPrimary : Theme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
