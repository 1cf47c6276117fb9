pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// A tooltip that shows its text as plain text; the style's own reads markup in it.
ToolTip {
    id: root

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.captionFontSize
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: Theme.surfaceRaised
        border.color: Theme.border
        radius: Theme.spacingSmall
    }
}
