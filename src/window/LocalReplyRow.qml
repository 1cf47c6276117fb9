import QtQuick
import Vantry

// A command's answer made without a model: its Markdown whole in a bordered card, one row of the
// message list. Such answers are short, so the card makes every block at once.
MessageRow {
    id: root

    objectName: "localReply"

    required content
    // True while the list keeps the row aside for another answer: its blocks go, so no page runs
    // out of sight, and the next answer starts from none.
    property bool pooled: false

    implicitHeight: root.above + text.height + 24

    ListView.onPooled: root.pooled = true
    ListView.onReused: root.pooled = false

    Rectangle {
        objectName: "localCard"
        x: 24
        y: root.above
        width: root.width - 48
        height: text.height + 24
        radius: 12
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.55)
        border.width: 1
        border.color: Theme.border
    }
    MarkdownText {
        id: text

        x: 40
        y: root.above + 12
        width: root.width - 80
        raw: root.pooled ? "" : root.content
    }
}
