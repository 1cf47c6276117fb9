import QtQuick
import Vantry
import Vantry.Web

// One Mermaid diagram of a reply in a rounded card, in the window's scheme; its source under
// "Diagram" when it cannot be drawn, and in the card's place while the page's renderer is gone.
Rectangle {
    id: root

    required property string source
    // Whether the height is the drawn one (the page's, or the source's when it cannot be drawn)
    // rather than a first guess.
    readonly property bool reported: diagram.measured || diagram.failed

    implicitHeight: diagram.failed ? fallback.implicitHeight : diagram.height
    color: Theme.surface
    radius: 8
    border.color: Theme.border
    border.width: 1
    clip: diagram.terminated

    DiagramController {
        id: diagram
        source: root.source
        dark: Theme.dark
    }

    Loader {
        anchors.fill: parent
        active: !diagram.failed
        sourceComponent: webView
    }

    Component {
        id: webView

        Item {
            WebViewHost {
                anchors.fill: parent
                controller: diagram
                scrollBars: false
                // Still shown to the engine, so the page loading again draws.
                opacity: diagram.terminated ? 0 : 1
            }
            // The wheel scrolls the list around the diagram, never the page.
            WheelScroller {
                anchors.fill: parent
            }
        }
    }

    SourceFallback {
        id: fallback
        width: parent.width
        visible: diagram.failed || diagram.terminated
        caption: qsTr("Diagram")
        text: root.source
    }
}
