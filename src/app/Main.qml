pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: root

    width: 1100
    height: 720
    visible: true
    title: "Vantry"

    Label {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: root.title
        font.pixelSize: 28
    }
}
