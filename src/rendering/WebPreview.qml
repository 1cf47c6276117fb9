pragma ComponentBehavior: Bound
import QtQuick
import Vantry
import Vantry.Web

// A generated page, offline behind its policy head. Until it takes input it takes no click, no
// focus and no wheel, so the list around it keeps scrolling. While the page's renderer is gone its
// code stands in its place.
Item {
    id: root

    required property string html
    // The code the page was made from, shown while the page's renderer is gone; the page itself
    // when empty.
    property string source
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
        // Still shown to the engine, so the page loading again draws.
        opacity: preview.terminated ? 0 : 1
    }

    SourceFallback {
        objectName: "pageSource"
        width: root.width
        height: root.height
        visible: preview.terminated
        clip: true
        caption: qsTr("Code")
        text: !preview.terminated ? "" : root.source.length > 0 ? root.source : root.html
    }
}
