pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The connectors sheet. It lists no connectors yet; it closes itself with Done.
Page {
    id: root

    signal done()

    implicitWidth: 420
    implicitHeight: 360
    title: qsTr("Connectors")

    header: ToolBar {
        RowLayout {
            anchors.fill: parent

            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                leftPadding: Theme.spacingLarge
                text: root.title
                font.pixelSize: Theme.titleFontSize
                font.weight: Font.DemiBold
            }
            Button {
                text: qsTr("Done")
                font.weight: Font.DemiBold
                onClicked: root.done()
            }
        }
    }
}
