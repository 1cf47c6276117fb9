pragma ComponentBehavior: Bound
import QtQuick
import Vantry
import Vantry.Web

// A generated page, offline behind its policy head. Until it takes input it takes no click, no
// focus and no wheel, so the list around it keeps scrolling.
Item {
    id: root

    required property string html
    property string reloadToken
    property bool trimToContent: false
    property bool isInteractive: true
    // With `measured`, the page's content height arrives through heightReported.
    property bool measured: false
    property real measuredHeight: 0

    signal heightReported(real height)

    PreviewController {
        id: preview
        html: root.html
        reloadToken: root.reloadToken
        trimToContent: root.trimToContent
        measured: root.measured
        measuredHeight: root.measuredHeight
        onHeightReported: height => root.heightReported(height)
    }

    WebViewHost {
        anchors.fill: parent
        controller: preview
        interactive: root.isInteractive
        focus: root.isInteractive
    }
}
