pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// A caption over a text shown verbatim in a monospaced, selectable line box that scrolls sideways.
Column {
    id: root

    property alias caption: captionText.text
    property alias text: body.text

    padding: 12
    spacing: 6

    Text {
        id: captionText
        textFormat: Text.PlainText
        color: Theme.textTertiary
        font.pixelSize: 11
        font.weight: Font.Medium
    }

    Flickable {
        width: root.width - 2 * root.padding
        height: body.implicitHeight
        contentWidth: body.implicitWidth
        contentHeight: body.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        TextEdit {
            id: body
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.NoWrap
            color: Theme.textPrimary
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 13
        }
    }
}
