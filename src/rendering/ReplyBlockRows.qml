pragma ComponentBehavior: Bound
import QtQuick
import Qt.labs.qmlmodels
import Vantry

// The rows of a reply's blocks, one delegate per look of a block: native text for headings,
// paragraphs and list items (inline emphasis, inline code and links), a box for code that scrolls
// sideways, rule lines, and web views for math and tables, Mermaid diagrams and runnable pages.
// Links open in the desktop's default application only for http, https and mailto; any other link
// does nothing. Each native block is its own selectable text, so a selection stays inside one block.
//
// Use: the delegate of a Repeater or a ListView (`reuseItems: true` welcome) over a model with
// ReplyBlocksModel's roles. Each row is as wide as its parent and draws its content inset by `side`
// on both sides; its height follows its content and the space above it (`spacing`). Colours come
// from Theme and follow its appearance. A row a list takes again for another block shows that
// block at once, from the start of its lines, and a web row of another block has no page of the
// one before.
DelegateChooser {
    id: root

    property real side: 0
    // While true, web rows wait to make their views (see WebBlockRow.hold): a long reply's views
    // start once its rows are all there.
    property bool holdViews: false

    role: "look"

    DelegateChoice {
        roleValue: ReplyBlocksModel.Heading
        TextBlock {
            required property string html
            required property int level
            required property int spacing
            width: parent ? parent.width : 0
            text: html
            leftPadding: root.side
            rightPadding: root.side
            topPadding: spacing + 2
            font.pixelSize: level === 1 ? Theme.title2FontSize : level === 2 ? Theme.titleFontSize : Theme.fontSize
            font.weight: level <= 2 ? Font.Bold : Font.DemiBold
            onLinkActivated: link => ReplyRowSupport.openLink(link)
            ListView.onReused: deselect()
        }
    }
    DelegateChoice {
        roleValue: ReplyBlocksModel.Paragraph
        TextBlock {
            required property string html
            required property int spacing
            width: parent ? parent.width : 0
            text: html
            leftPadding: root.side
            rightPadding: root.side
            topPadding: spacing
            onLinkActivated: link => ReplyRowSupport.openLink(link)
            ListView.onReused: deselect()
        }
    }
    DelegateChoice {
        roleValue: ReplyBlocksModel.ListItem
        ListRow {
            id: listItem
            width: parent ? parent.width : 0
            side: root.side
            onLinkActivated: link => ReplyRowSupport.openLink(link)
        }
    }
    DelegateChoice {
        roleValue: ReplyBlocksModel.Code
        Item {
            id: code
            required property string plainText
            required property bool joinsAbove
            required property bool joinsBelow
            required property int spacing
            width: parent ? parent.width : 0
            implicitHeight: code.spacing + codeBox.implicitHeight

            // A piece of long code, drawn as one box with the pieces beside it.
            CodeBox {
                id: codeBox
                x: root.side
                y: code.spacing
                width: code.width - 2 * root.side
                text: code.plainText
                joinsAbove: code.joinsAbove
                joinsBelow: code.joinsBelow
            }

            ListView.onReused: codeBox.scrollToStart()
        }
    }
    DelegateChoice {
        roleValue: ReplyBlocksModel.Rule
        Item {
            id: rule
            required property int spacing
            width: parent ? parent.width : 0
            implicitHeight: rule.spacing + 1

            Rectangle {
                x: root.side
                y: rule.spacing
                width: rule.width - 2 * root.side
                height: 1
                color: Theme.border
            }
        }
    }
    DelegateChoice {
        roleValue: ReplyBlocksModel.Diagram
        WebBlockRow {
            hold: root.holdViews
            required property string plainText
            side: root.side
            view: "DiagramView.qml"
            values: ({source: plainText})
        }
    }
    DelegateChoice {
        roleValue: ReplyBlocksModel.App
        WebBlockRow {
            hold: root.holdViews
            required property string plainText
            required property string page
            side: root.side
            view: "LivePreviewView.qml"
            values: ({html: page, source: plainText})
        }
    }
    // Every other look is text the rich reply view draws: math or a table, or a heading, paragraph
    // or list item holding what native text cannot show. A heading keeps the space a native one
    // has above it, a list item its marker.
    DelegateChoice {
        WebBlockRow {
            required property string richSource
            required property string marker
            required property int level
            hold: root.holdViews
            side: root.side
            extraTop: level > 0 ? 2 : 0
            listMarker: marker
            view: "RichReplyView.qml"
            values: ({source: richSource})
        }
    }
}
