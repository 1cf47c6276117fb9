import QtQuick
import Vantry

// One list item in native text: its marker, then the item's text, inset by `side` on both sides.
// A reply's row of its own, as many replies are mostly lists.
Item {
    id: root

    required property string marker
    required property string html
    // Space above the item.
    required property int spacing
    property real side: 0

    signal linkActivated(string link)

    implicitHeight: root.spacing + Math.max(markerText.implicitHeight, body.implicitHeight)

    ListMarker {
        id: markerText
        x: root.side
        y: root.spacing
        text: root.marker
    }

    TextBlock {
        id: body
        x: markerText.x + markerText.width + 8
        y: root.spacing
        width: root.width - x - root.side
        text: root.html
        onLinkActivated: link => root.linkActivated(link)
    }
}
