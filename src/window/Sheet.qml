pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// A modal sheet over the window, open while `shown` holds. Closing it in any way (its own
// controls, Escape, a click outside) reports `dismissed`, and the owner clears its flag.
Popup {
    id: root

    required property bool shown

    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    // The flag drives the popup, never a binding on `visible`: closing would break it.
    onShownChanged: root.follow()
    onClosed: {
        if (root.shown)
            root.dismissed()
    }
    Component.onCompleted: root.follow()

    background: Rectangle {
        color: Theme.surface
        border.color: Theme.border
        radius: Theme.radius
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.6 : 0.25)
    }

    function follow() {
        if (root.shown)
            root.open()
        else
            root.close()
    }
}
