import QtQuick
import Vantry

// One message's text drawn as Markdown: native text for headings, paragraphs and list items
// (inline emphasis, inline code and links), a box for code that scrolls sideways, rule lines,
// and web views for math and tables, Mermaid diagrams and runnable pages. Links open in the
// desktop's default application only for http, https and mailto; any other link does nothing.
// Each native block is its own selectable text, so a selection stays inside one block.
//
// Use: MarkdownText { width: ...; raw: message.text; viewport: theListView }
//   raw        the message text, exactly as stored (required)
//   width      set by the parent; the height follows the content (implicitHeight)
//   viewport   the Flickable or ListView the reply scrolls in. Web views are made only for rows
//              within about a screen of its visible part and let go beyond, and rows beyond are
//              hidden (keeping their place); without it every row makes its view and is shown
//   linkColor  the colour of links in native text; the system accent by default
// Colours come from Theme (text, list markers, code box, rules) and follow its appearance. A
// long reply's rows and views appear over several frames; `building` is true until every row
// is there.
Item {
    id: root
    objectName: "markdownText"

    required property string raw
    property Flickable viewport: null
    property color linkColor: Theme.accent

    readonly property bool building: replyModel.building

    implicitHeight: column.height

    ReplyBlocksModel {
        id: replyModel
        text: root.raw
        linkColor: root.linkColor
    }

    RowStack {
        id: column
        width: root.width
        limited: root.viewport !== null
        viewport: root.viewport
        model: replyModel
        // The kind, with rich native text apart, so a row's delegate is chosen in one step.
        chooseBy: "look"

        // Native text is made as the row itself, with nothing around it: a list of replies
        // makes and drops many rows as it scrolls, and every object a row makes is one
        // more for the script engine to collect, a pause in the scroll. Text and code rows are
        // kept for the next reply this one is taken for, as the list takes its rows again.
        RowChoice {
            value: ReplyBlocksModel.Heading
            reuse: true
            TextBlock {
                required property int level
                required property int spacing
                width: column.width
                topPadding: spacing + 2
                font.pixelSize: level === 1 ? Theme.title2FontSize
                                            : level === 2 ? Theme.titleFontSize : Theme.fontSize
                font.weight: level <= 2 ? Font.Bold : Font.DemiBold
                onLinkActivated: link => replyModel.openLink(link)
            }
        }
        RowChoice {
            value: ReplyBlocksModel.RichHeading
            BlockRow {
                id: heading
                required property string richSource
                width: column.width
                blocks: replyModel
                extraTop: 2
                web: true
                content: Component {
                    WebBlock {
                        view: "RichReplyView.qml"
                        values: ({source: heading.richSource})
                    }
                }
            }
        }
        RowChoice {
            value: ReplyBlocksModel.Paragraph
            reuse: true
            TextBlock {
                required property int spacing
                width: column.width
                topPadding: spacing
                onLinkActivated: link => replyModel.openLink(link)
            }
        }
        RowChoice {
            value: ReplyBlocksModel.RichParagraph
            BlockRow {
                id: paragraph
                required property string richSource
                width: column.width
                blocks: replyModel
                web: true
                content: Component {
                    WebBlock {
                        view: "RichReplyView.qml"
                        values: ({source: paragraph.richSource})
                    }
                }
            }
        }
        RowChoice {
            value: ReplyBlocksModel.ListItem
            reuse: true
            ListRow {
                required property int spacing
                width: column.width
                above: spacing
                onLinkActivated: link => replyModel.openLink(link)
            }
        }
        RowChoice {
            value: ReplyBlocksModel.RichListItem
            BlockRow {
                id: listItem
                required property string richSource
                required property string marker
                width: column.width
                blocks: replyModel
                web: true
                content: Component {
                    Item {
                        readonly property bool reported: richBody.reported
                        implicitHeight: Math.max(richMarker.implicitHeight, richBody.implicitHeight)

                        ListMarker {
                            id: richMarker
                            text: listItem.marker
                        }
                        WebBlock {
                            id: richBody
                            x: richMarker.width + 8
                            width: parent.width - x
                            view: "RichReplyView.qml"
                            values: ({source: listItem.richSource})
                        }
                    }
                }
            }
        }
        RowChoice {
            value: ReplyBlocksModel.Rich
            BlockRow {
                id: richBlock
                required property string richSource
                width: column.width
                blocks: replyModel
                web: true
                content: Component {
                    WebBlock {
                        view: "RichReplyView.qml"
                        values: ({source: richBlock.richSource})
                    }
                }
            }
        }
        RowChoice {
            value: ReplyBlocksModel.Code
            reuse: true
            Item {
                id: code
                property alias plainText: codeBox.text
                property alias joinsAbove: codeBox.joinsAbove
                property alias joinsBelow: codeBox.joinsBelow
                required property int spacing
                width: column.width
                implicitHeight: code.spacing + codeBox.implicitHeight

                // A piece of long code, drawn as one box with the pieces beside it.
                CodeBox {
                    id: codeBox
                    y: code.spacing
                    width: code.width
                }

                // Taken again for other code: from the start of its lines.
                function reused() {
                    codeBox.scrollToStart()
                }
            }
        }
        RowChoice {
            value: ReplyBlocksModel.Diagram
            BlockRow {
                id: diagram
                required property string plainText
                width: column.width
                blocks: replyModel
                web: true
                content: Component {
                    WebBlock {
                        view: "DiagramView.qml"
                        values: ({source: diagram.plainText})
                    }
                }
            }
        }
        RowChoice {
            value: ReplyBlocksModel.App
            BlockRow {
                id: app
                required property string plainText
                required property string page
                width: column.width
                blocks: replyModel
                web: true
                content: Component {
                    WebBlock {
                        view: "LivePreviewView.qml"
                        values: ({html: app.page, source: app.plainText})
                    }
                }
            }
        }
        RowChoice {
            value: ReplyBlocksModel.Rule
            Item {
                id: rule
                required property int spacing
                width: column.width
                implicitHeight: rule.spacing + 1

                Rectangle {
                    y: rule.spacing
                    width: rule.width
                    height: 1
                    color: Theme.border
                }
            }
        }
    }
}
