pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Vantry

// A generated picture in a reply, fitted into at most 460 wide, with its save button; a
// placeholder with a spinner for as long as the picture is not there.
Column {
    id: root

    required property string filename

    readonly property bool loaded: picture.status === Image.Ready

    spacing: 6

    MediaFile {
        id: media

        name: root.filename
        cornerRadius: 10 * Screen.devicePixelRatio
    }
    Rectangle {
        objectName: "imagePlaceholder"
        visible: !root.loaded
        width: Math.min(320, root.width)
        height: width / 1.6
        radius: 10
        color: Theme.surface

        BusyIndicator {
            anchors.centerIn: parent
            width: 20
            height: 20
            running: parent.visible
        }
    }
    Item {
        visible: root.loaded
        width: Math.min(460, root.width)
        height: picture.implicitWidth > 0 ? width * picture.implicitHeight / picture.implicitWidth : 0

        Image {
            id: picture

            objectName: "generatedPicture"
            anchors.fill: parent
            source: media.imageSource
            sourceSize.width: 460
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.color: Theme.border
            border.width: 1
        }
    }
    SaveButton {
        objectName: "saveImageButton"
        visible: root.loaded
        label: "Save image"
        saved: media.saved
        onClicked: media.saveImage()
    }
}
