pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// Code taken literally in a framed box that scrolls sideways instead of wrapping; its text is
// selectable.
Rectangle {
    id: root

    // Straight to the code's text, not held here as a script string (see TextBlock).
    property alias text: code.text

    implicitHeight: code.implicitHeight + 2
    color: Theme.surface
    radius: 8
    border.color: Theme.border
    border.width: 1
    clip: true

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: 1
        contentWidth: code.implicitWidth
        contentHeight: code.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds

        TextEdit {
            id: code
            objectName: "codeText"
            padding: 11
            textFormat: TextEdit.PlainText
            // As in TextBlock: no resources, and no look-up among them for the file selector.
            baseUrl: "about:blank"
            wrapMode: TextEdit.NoWrap
            readOnly: true
            selectByMouse: true
            color: Theme.textPrimary
            selectionColor: Theme.accent
            selectedTextColor: "white"
            font.family: "DejaVu Sans Mono"
            font.pixelSize: Theme.subheadlineFontSize
        }
    }

    // Back to the start of the lines, for a box that takes other code.
    function scrollToStart() {
        scroller.contentX = 0
    }
}
