pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// A block's native text: inline Markdown already turned into safe rich text by the reply's
// model (set as `text`), read-only and selectable. A selection stays inside its block.
TextEdit {
    id: root
    objectName: "textBlock"

    textFormat: TextEdit.RichText
    // The text never names a resource to load. A base the engine's file selector passes over at
    // once: it would look up every text's own file among the resources, the largest part of
    // making a row after the text itself.
    baseUrl: "about:blank"
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    color: Theme.textPrimary
    selectionColor: Theme.accent
    selectedTextColor: "white"
    font.pixelSize: Theme.fontSize

    // Without a handler the text would not follow the link under the pointer. Following it, the
    // text turns the pointer into a hand over a link itself, and into a text cursor elsewhere.
    onLinkHovered: {}
}
