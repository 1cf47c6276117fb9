import QtQuick
import QtQuick.Controls
import Vantry

// A tooltip that shows its text as plain text; the style's own reads markup in it. Declared in
// the control it explains, shown while `visible` holds, as a tooltip is. The popup is made the
// first time it shows, not with the control: a window has many controls with tooltips, and its
// first frame shows none of them. (Its component stays unbound: Qt 6.4 refuses a bound one in a
// Loader.)
Loader {
    id: root

    property string text: ""

    active: root.visible || root.item !== null
    sourceComponent: Component {
        ToolTip {
            id: tip

            parent: root.parent
            visible: root.visible
            text: root.text
            contentItem: Text {
                text: tip.text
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
    }
}
