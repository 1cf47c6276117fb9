pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// Server text shown as plain text that the user can select and copy, its emoji in colour.
TextEdit {
    id: root

    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Theme.textPrimary
    selectionColor: Theme.accent
    selectedTextColor: "white"
    font.pixelSize: Theme.fontSize

    EmojiHighlighter {
        document: root.textDocument
    }
}
