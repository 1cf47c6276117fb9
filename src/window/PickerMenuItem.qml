pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// One row of a pull-down menu: a check mark beside the chosen row, an optional model logo, the
// text on one line. A heading is a disabled row in small grey type; a destructive row is red.
MenuItem {
    id: root

    // A model's raw value whose logo leads the row; empty for none.
    property string logo: ""
    property bool chosen: false
    property bool heading: false
    property bool destructive: false
    // Whether the row keeps room for a check mark (a menu of choices, not of actions).
    property bool checkColumn: true

    enabled: !root.heading
    implicitHeight: root.heading ? 24 : 28
    leftPadding: Theme.spacing
    rightPadding: Theme.spacing
    Accessible.name: root.text
    // The row draws its own check mark.
    indicator: null
    arrow: SymbolIcon {
        x: root.width - width - root.rightPadding
        y: (root.height - height) / 2
        visible: root.subMenu !== null
        symbol: "chevron.right"
        size: Theme.fontSize
        color: Theme.textSecondary
    }
    contentItem: RowLayout {
        spacing: 6

        SymbolIcon {
            Layout.preferredWidth: 14
            visible: !root.heading && root.checkColumn
            symbol: "checkmark"
            size: Theme.fontSize
            opacity: root.chosen ? 1 : 0
            color: Theme.textPrimary
        }
        ModelLogo {
            visible: root.logo !== ""
            model: root.logo
        }
        Text {
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.heading ? Theme.textTertiary : root.destructive ? Theme.destructive : Theme.textPrimary
            font.pixelSize: root.heading ? Theme.captionFontSize : Theme.fontSize
            font.weight: root.heading ? Font.DemiBold : Font.Normal
        }
    }
    background: Rectangle {
        radius: Theme.spacingSmall
        color: root.highlighted && !root.heading ? Theme.surface : "transparent"
    }
}
