pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// The user's message at the right edge: the attached photos, then the text as typed, in a bubble.
MessageRow {
    id: root

    required content
    required attachments

    // What the row may take: its width less the side insets and at least 60 free on the left.
    readonly property real available: Math.max(0, root.width - 48 - 60)

    implicitHeight: root.above + column.height

    Column {
        id: column

        y: root.above
        anchors.right: parent.right
        anchors.rightMargin: 24
        spacing: 6

        Row {
            objectName: "messagePhotos"
            anchors.right: parent.right
            visible: root.attachments.length > 0
            spacing: 6

            Repeater {
                model: root.attachments

                AttachmentThumbnail {
                    required property string modelData

                    filename: modelData
                    size: 96
                }
            }
        }
        Rectangle {
            objectName: "bubble"
            anchors.right: parent.right
            visible: root.content !== ""
            width: Math.min(text.implicitWidth, root.available - 32) + 32
            height: text.height + 20
            radius: 18
            color: Theme.surface

            TextEdit {
                id: text

                x: 16
                y: 10
                width: parent.width - 32
                text: root.content
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.textPrimary
                selectionColor: Theme.accent
                font.pixelSize: Theme.fontSize
            }
        }
    }
}
