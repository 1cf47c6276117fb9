import QtQuick
import Vantry

// One list item in native text: its marker, then the item's text. Made as a reply's row with
// nothing around it, as many replies are mostly lists.
Item {
    id: root

    required property string marker
    required property string html
    // Space above the item.
    property int above: 0

    signal linkActivated(string link)

    implicitHeight: root.above + Math.max(markerText.implicitHeight, body.implicitHeight)

    ListMarker {
        id: markerText
        y: root.above
        text: root.marker
    }

    TextBlock {
        id: body
        x: markerText.width + 8
        y: root.above
        width: root.width - x
        html: root.html
        onLinkActivated: link => root.linkActivated(link)
    }
}
