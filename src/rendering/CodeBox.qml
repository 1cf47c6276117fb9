pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// Code taken literally in a framed box that scrolls sideways instead of wrapping; its text is
// selectable. Long code comes as several boxes, one per piece, stacked as one box: a piece that
// joins the piece above or below has no edge, corners or space there.
Item {
    id: root

    // Straight to the code's text, not held here as a script string (see TextBlock).
    property alias text: code.text
    property bool joinsAbove: false
    property bool joinsBelow: false

    implicitHeight: code.implicitHeight + (root.joinsAbove ? 0 : 1) + (root.joinsBelow ? 0 : 1)
    clip: true

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.leftMargin: 1
        anchors.rightMargin: 1
        anchors.topMargin: root.joinsAbove ? 0 : 1
        anchors.bottomMargin: root.joinsBelow ? 0 : 1
        contentWidth: code.implicitWidth
        contentHeight: code.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds

        TextEdit {
            id: code
            objectName: "codeText"
            padding: 11
            topPadding: root.joinsAbove ? 0 : 11
            bottomPadding: root.joinsBelow ? 0 : 11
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

    // Behind the code, past an open side by more than its corners, so the clip cuts off its edge
    // and corners there.
    Rectangle {
        id: frame
        z: -1
        y: root.joinsAbove ? -2 * frame.radius : 0
        width: root.width
        height: root.height - frame.y + (root.joinsBelow ? 2 * frame.radius : 0)
        color: Theme.surface
        radius: 8
        border.color: Theme.border
        border.width: 1
    }

    // Back to the start of the lines, for a box that takes other code.
    function scrollToStart() {
        scroller.contentX = 0
    }
}
