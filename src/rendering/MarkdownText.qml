import QtQuick
import Vantry

// One short text drawn as Markdown, every block's row made (a command's answer in a card, a
// standalone reply): the rows of ReplyBlockRows, stacked. A window's list of replies makes its
// rows itself from the same delegates, near its view only.
//
// Use: MarkdownText { width: ...; raw: message.text }
//   raw        the text, exactly as stored (required)
//   width      set by the parent; the height follows the content (implicitHeight)
//   linkColor  the colour of links in native text; the system accent by default
// A long text's rows appear over several frames; `building` is true until every row is there.
Item {
    id: root
    objectName: "markdownText"

    required property string raw
    property color linkColor: Theme.accent

    readonly property bool building: replyModel.building

    implicitHeight: column.height

    ReplyBlocksModel {
        id: replyModel
        text: root.raw
        linkColor: root.linkColor
    }

    Column {
        id: column
        width: root.width

        Repeater {
            model: replyModel
            delegate: ReplyBlockRows {
                holdViews: replyModel.building
            }
        }
    }
}
