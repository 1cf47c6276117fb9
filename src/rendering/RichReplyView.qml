pragma ComponentBehavior: Bound
import QtQuick
import Vantry
import Vantry.Web

// Reply text with math or a table, drawn by the reply page in the window's body font, size and
// text colours; as tall as the page reports. The wheel scrolls the list around it.
Item {
    id: root

    required property string source
    property real size: Theme.fontSize
    // Whether the page has said its height: until then the height is only a first guess.
    readonly property bool reported: reply.measured

    implicitHeight: reply.height

    RichReplyController {
        id: reply
        source: root.source
        dark: Theme.dark
        fontSize: root.size
        fontFamily: Qt.application.font.family
        textColor: Theme.textPrimary
        linkColor: Theme.accent
    }

    WebViewHost {
        anchors.fill: parent
        controller: reply
    }

    WheelScroller {
        anchors.fill: parent
    }
}
