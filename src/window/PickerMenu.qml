pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// A pull-down menu in the window's palette.
Menu {
    id: root

    // Wide enough for the longest row this menu holds.
    property real menuWidth: 200

    padding: Theme.spacingSmall
    cascade: true
    // A submenu's row in this menu.
    delegate: PickerMenuItem {
        objectName: subMenu ? "submenu-" + subMenu.title : ""
    }
    background: Rectangle {
        implicitWidth: root.menuWidth
        color: Theme.surfaceRaised
        border.color: Theme.border
        radius: Theme.spacing
    }
}
