import QtQuick
import Vantry

// One list item in native text: its marker, then the item's text. Made as a reply's row with
// nothing around it, as many replies are mostly lists.
Item {
    id: root

    // Straight to the marker's and body's texts, not held here as script strings (see TextBlock).
    property alias marker: markerText.text
    property alias html: body.html
    // Space above the item.
    property int above: 0

    signal linkActivated(string link)

    implicitHeight: root.above + Math.max(markerText.implicitHeight, body.implicitHeight)

    ListMarker {
        id: markerText
        y: root.above
    }

    TextBlock {
        id: body
        x: markerText.width + 8
        y: root.above
        width: root.width - x
        onLinkActivated: link => root.linkActivated(link)
    }
}
