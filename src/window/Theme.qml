pragma Singleton
pragma ComponentBehavior: Bound
import QtQuick

// The window's semantic colours, following the system's light or dark appearance.
QtObject {
    id: root

    readonly property SystemPalette palette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property bool dark: root.palette.window.hslLightness < 0.5
    readonly property color textPrimary: root.dark ? "white" : "black"
}
