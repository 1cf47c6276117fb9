import QtQuick
import QtQuick.Controls
import Vantry

// The larger preview: the page takes input at once, unmeasured, in a dark sheet.
Popup {
    id: root

    required property LivePreviewController controller

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 900
    height: 660
    padding: 0
    modal: true
    visible: root.controller.isExpanded
    onClosed: root.controller.isExpanded = false

    background: Rectangle {
        color: "black"
    }

    contentItem: Column {
        Item {
            width: parent.width
            height: 28 + 28

            Text {
                textFormat: Text.PlainText
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("App preview")
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }

            Button {
                id: done
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Done")
                leftPadding: 14
                rightPadding: 14
                onClicked: root.controller.isExpanded = false

                // Filled with the accent colour: the sheet's one prominent action.
                background: Rectangle {
                    implicitHeight: 26
                    radius: 6
                    color: done.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent
                }
                contentItem: Text {
                    text: done.text
                    textFormat: Text.PlainText
                    font: done.font
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Qt.rgba(1, 1, 1, 0.1)
        }

        Loader {
            width: parent.width
            height: root.height - 57
            active: root.visible
            sourceComponent: WebPreview {
                html: root.controller.html
                source: root.controller.source
                reloadToken: root.controller.reloadToken
                trimToContent: false
                isInteractive: true
            }
        }
    }
}
