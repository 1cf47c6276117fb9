pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// A pull-down menu in the window's palette.
Menu {
    id: root

    padding: Theme.spacingSmall
    cascade: true
    // A submenu's row in this menu.
    delegate: PickerMenuItem {
        objectName: subMenu ? "submenu-" + subMenu.title : ""
    }
    background: Rectangle {
        implicitWidth: 200
        color: Theme.surfaceRaised
        border.color: Theme.border
        radius: Theme.spacing
    }
}
