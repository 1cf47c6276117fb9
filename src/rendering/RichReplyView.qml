pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// Reply text with math or a table, drawn by the reply page; as tall as the page reports.
Item {
    id: root

    required property string source
    property real size: 16

    implicitHeight: reply.height

    RichReplyController {
        id: reply
        source: root.source
        dark: Theme.dark
        fontSize: root.size
    }

    WebViewHost {
        anchors.fill: parent
        controller: reply
    }
}
