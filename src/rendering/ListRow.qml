import QtQuick
import Vantry

// One list item: its marker, taken literally, right-aligned in a column at least 16 wide (a
// wider marker widens its own row's column only), then the item's text.
Item {
    id: root

    required property string marker
    required property string html
    required property bool rich
    required property string richSource

    signal linkActivated(string link)

    implicitHeight: Math.max(markerText.implicitHeight, body.implicitHeight)

    Text {
        id: markerText
        width: Math.max(16, implicitWidth)
        text: root.marker
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignRight
        color: Theme.textTertiary
        font.pixelSize: Theme.fontSize
    }

    Loader {
        id: body
        x: markerText.width + 8
        width: root.width - x
        sourceComponent: root.rich ? richItem : nativeItem
    }

    Component {
        id: richItem
        WebBlock {
            view: "RichReplyView.qml"
            values: ({source: root.richSource})
        }
    }

    Component {
        id: nativeItem
        TextBlock {
            html: root.html
            onLinkActivated: link => root.linkActivated(link)
        }
    }
}
