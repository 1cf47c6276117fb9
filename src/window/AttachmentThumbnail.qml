pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Vantry

// An attached photo as a square, cut to fill it; the raised surface until the picture is there.
// With `removable`, a remove button overhangs its top-right corner.
Item {
    id: root

    required property string filename
    property real size: 52
    property bool removable: false

    readonly property bool loaded: picture.status === Image.Ready

    signal remove()

    implicitWidth: root.size
    implicitHeight: root.size

    MediaFile {
        id: media

        name: root.filename
        cornerRadius: 8 * Screen.devicePixelRatio
    }
    Rectangle {
        anchors.fill: parent
        visible: !root.loaded
        radius: 8
        color: Theme.surfaceRaised
    }
    Image {
        id: picture

        objectName: "thumbnailPicture"
        anchors.fill: parent
        source: media.imageSource
        sourceSize.width: root.size
        sourceSize.height: root.size
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: root.loaded
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.color: Theme.border
        border.width: 1
    }
    AbstractButton {
        id: removeButton

        objectName: "removePhotoButton"
        visible: root.removable
        width: 15
        height: 15
        // Its top-right corner 5 right of and 5 above the picture's.
        x: root.width + 5 - width
        y: -5
        Accessible.name: "Remove photo"
        onClicked: root.remove()
        contentItem: Rectangle {
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.72)

            SymbolIcon {
                anchors.centerIn: parent
                symbol: "xmark"
                size: 10
                weight: Font.Bold
                color: "white"
            }
        }
        background: null

        PlainToolTip {
            visible: removeButton.hovered
            text: "Remove photo"
        }
    }
}
