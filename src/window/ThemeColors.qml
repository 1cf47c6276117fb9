pragma ComponentBehavior: Bound
import QtQuick

// The semantic colours of one appearance, dark or light. Theme holds the system's; a sheet with
// an appearance of its own makes its own.
QtObject {
    id: root

    property bool dark: true

    readonly property color background: root.dark ? "#1c1c1e" : "#f2f2f7"
    readonly property color surface: root.dark ? "#2c2c2e" : "#ffffff"
    readonly property color border: root.dark ? "#3a3a3c" : "#d1d1d6"
    readonly property color textPrimary: root.dark ? "#ffffff" : "#000000"
    readonly property color textSecondary: root.dark ? "#98989f" : "#6c6c70"
    readonly property color textTertiary: root.dark ? "#6e6e73" : "#a1a1a6"
    readonly property color accent: root.dark ? "#0a84ff" : "#007aff"
    readonly property color destructive: root.dark ? "#ff453a" : "#ff3b30"
    readonly property color success: root.dark ? "#30d158" : "#248a3d"
    readonly property color caution: root.dark ? "#ff9f0a" : "#c93400"
}
