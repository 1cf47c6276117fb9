pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// One line of plain text (a chat's title), cut at its end, its emoji drawn in colour: with emoji
// it is shown as rich text that cuts itself, since a rich text view cuts nothing.
Text {
    id: root

    required property string line

    text: emoji.html !== "" ? emoji.html : root.line
    textFormat: emoji.html !== "" ? Text.RichText : Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1

    EmojiLine {
        id: emoji

        text: root.line
        font: root.font
        width: root.width
    }
}
