pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// A command's answer made without a model: its Markdown in a bordered card, with no badge or media.
Item {
    id: root

    required property string content
    property Flickable viewport: null

    implicitHeight: card.height

    Rectangle {
        id: card

        x: 24
        width: root.width - 48
        height: body.implicitHeight + 24
        radius: 12
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.55)
        border.width: 1
        border.color: Theme.border

        MarkdownText {
            id: body

            x: 16
            y: 12
            width: card.width - 32
            raw: root.content
            viewport: root.viewport
        }
    }
}
