pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// A piece of the user's message at the right edge: its first piece under the attached photos,
// then the text as typed, in a bubble. A long message comes as several pieces, a row each, drawn
// as one bubble: a piece that joins the one above or below has no space, corners or inset there,
// and the bubble of a message in pieces takes all the width it may, so the pieces line up.
MessageRow {
    id: root

    required attachments
    // Straight to the text, not held here as a script string (see TextBlock).
    required property string plainText
    required property bool joinsAbove
    required property bool joinsBelow

    // What the row may take: its width less the side insets and at least 60 free on the left.
    readonly property real available: Math.max(0, root.width - 48 - 60)
    readonly property real bubbleTop: root.joinsAbove ? 0 : root.above

    implicitHeight: root.bubbleTop + column.height

    ListView.onReused: text.deselect()

    Column {
        id: column

        y: root.bubbleTop
        anchors.right: parent.right
        anchors.rightMargin: 24
        spacing: 6

        Row {
            objectName: "messagePhotos"
            anchors.right: parent.right
            visible: !root.joinsAbove && root.attachments.length > 0
            spacing: 6

            Repeater {
                model: root.joinsAbove ? [] : root.attachments

                AttachmentThumbnail {
                    required property string modelData

                    filename: modelData
                    size: 96
                }
            }
        }
        Item {
            id: bubble

            // The text's own width, read from the start: read first only once the piece stops
            // joining another, Qt works it out during this binding and tells it of the change,
            // which it takes for a binding loop.
            readonly property real textWidth: Math.min(text.implicitWidth, root.available)

            objectName: "bubble"
            anchors.right: parent.right
            visible: root.plainText !== "" || root.joinsAbove || root.joinsBelow
            width: root.joinsAbove || root.joinsBelow ? root.available : bubble.textWidth
            height: text.height
            // The background reaches past a joined side by more than its corners, cut off here.
            clip: root.joinsAbove || root.joinsBelow

            TextEdit {
                id: text

                objectName: "bubbleText"
                width: bubble.width
                leftPadding: 16
                rightPadding: 16
                topPadding: root.joinsAbove ? 0 : 10
                bottomPadding: root.joinsBelow ? 0 : 10
                text: root.plainText
                textFormat: TextEdit.PlainText
                // As in TextBlock: no resources, and no look-up among them for the file selector.
                baseUrl: "about:blank"
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.textPrimary
                selectionColor: Theme.accent
                font.pixelSize: Theme.fontSize
            }
            EmojiHighlighter {
                document: text.textDocument
            }
            Rectangle {
                id: background

                objectName: "bubbleBackground"
                z: -1
                y: root.joinsAbove ? -2 * background.radius : 0
                width: bubble.width
                height: bubble.height - background.y + (root.joinsBelow ? 2 * background.radius : 0)
                radius: 18
                color: Theme.surface
            }
        }
    }
}
