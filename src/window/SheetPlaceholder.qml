pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The frame of a sheet whose content is still to come: its title and a Done button.
Page {
    id: root

    signal done()

    implicitWidth: 420
    implicitHeight: 240
    // The sheet's own background shows through.
    background: null

    header: ToolBar {
        background: Rectangle {
            color: "transparent"
        }

        RowLayout {
            anchors.fill: parent

            Label {
                Layout.fillWidth: true
                leftPadding: Theme.spacingLarge
                text: root.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.titleFontSize
                font.weight: Font.DemiBold
            }
            Button {
                objectName: "doneButton"
                text: qsTr("Done")
                font.weight: Font.DemiBold
                onClicked: root.done()
            }
        }
    }
}
