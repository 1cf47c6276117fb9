pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// A button drawn as its caption only, as the run bars use them.
Button {
    id: root

    property color textColor: Theme.textSecondary

    padding: 2
    font.pixelSize: Theme.captionFontSize
    font.weight: Font.Medium
    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.textColor
        opacity: root.down ? 0.6 : 1
        verticalAlignment: Text.AlignVCenter
    }
    background: null
}
