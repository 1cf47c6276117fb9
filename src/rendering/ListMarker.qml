import QtQuick
import Vantry

// A list item's marker, taken literally, right-aligned in a column at least 16 wide (a wider
// marker widens its own item's column only).
Text {
    width: Math.max(16, implicitWidth)
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignRight
    color: Theme.textTertiary
    font.pixelSize: Theme.fontSize
}
