pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// A line the app made itself for the user (a typed command): selectable text in a capsule of the
// Code accent at the right edge, drawn even when empty.
MessageRow {
    id: root

    required content

    implicitHeight: root.above + capsule.height

    Rectangle {
        id: capsule

        objectName: "localCapsule"
        y: root.above
        anchors.right: parent.right
        anchors.rightMargin: 24
        // A flexible space of at least 60 stays free on the left.
        width: Math.min(line.implicitWidth, root.width - 48 - 60 - 24) + 24
        height: line.height + 12
        radius: height / 2
        color: Qt.rgba(Theme.colors.codeAccent.r, Theme.colors.codeAccent.g, Theme.colors.codeAccent.b, 0.16)

        TextEdit {
            id: line

            x: 12
            y: 6
            width: capsule.width - 24
            text: root.content
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: Theme.colors.codeAccentText
            selectionColor: Theme.accent
            font.family: "DejaVu Sans Mono"
            font.pixelSize: Theme.subheadlineFontSize
        }
    }
}
