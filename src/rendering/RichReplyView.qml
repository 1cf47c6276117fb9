pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry
import Vantry.Web

// Reply text with math or a table, drawn by the reply page in the window's body font, size and
// text colours; as tall as the page reports, up to the most a web view may be. A taller page is
// cut there, with a note under it and the text to copy. While the page's renderer is gone its text
// stands in its place. The wheel scrolls the list around it.
Item {
    id: root

    required property string source
    property real size: Theme.fontSize
    // Whether the page has said its height: until then the height is only a first guess.
    readonly property bool reported: reply.measured

    implicitHeight: reply.height + (reply.cut ? cutNote.height : 0)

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
        width: root.width
        height: reply.height
        controller: reply
        // Still shown to the engine, so the page loading again draws.
        opacity: reply.terminated ? 0 : 1
    }

    Text {
        objectName: "pageSource"
        width: root.width
        height: reply.height
        visible: reply.terminated
        clip: true
        text: reply.terminated ? root.source : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textTertiary
        font.pixelSize: root.size
    }

    WheelScroller {
        width: root.width
        height: reply.height
    }

    Row {
        id: cutNote
        objectName: "cutNote"
        y: reply.height
        visible: reply.cut
        topPadding: Theme.spacingSmall
        spacing: Theme.spacing

        Text {
            anchors.verticalCenter: copy.verticalCenter
            textFormat: Text.PlainText
            text: qsTr("Too long to show here in full.")
            color: Theme.textSecondary
            font.pixelSize: Theme.captionFontSize
        }

        AbstractButton {
            id: copy
            objectName: "copySource"
            topPadding: Theme.spacingSmall / 2
            bottomPadding: Theme.spacingSmall / 2
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            onClicked: reply.copySource()

            contentItem: Text {
                textFormat: Text.PlainText
                text: qsTr("Copy the text")
                color: Theme.accent
                opacity: copy.pressed ? 0.6 : 1
                font.pixelSize: Theme.captionFontSize
                font.underline: copy.hovered
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
