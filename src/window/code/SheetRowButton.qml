pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// One choosable row of a Code-mode sheet: its whole area is the click target, and the row in use
// is tinted with the desktop's accent.
AbstractButton {
    id: root

    // The row stands for what is in use now.
    property bool current: false

    leftPadding: 10
    rightPadding: 10
    topPadding: 7
    bottomPadding: 7
    hoverEnabled: true

    background: Rectangle {
        radius: 7
        color: root.current ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                            : root.hovered ? Theme.surfaceRaised : "transparent"
    }
}
