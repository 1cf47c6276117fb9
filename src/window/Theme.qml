pragma Singleton
pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// The window's palette, dark or light as the appearance setting says (for "system", the
// desktop's), and the spacing and type scale of every view.
QtObject {
    id: root

    readonly property bool dark: ThemeState.dark
    readonly property ThemeColors colors: ThemeColors {
        dark: root.dark
    }

    readonly property color background: root.colors.background
    readonly property color surface: root.colors.surface
    readonly property color surfaceRaised: root.colors.surfaceRaised
    readonly property color border: root.colors.border
    readonly property color textPrimary: root.colors.textPrimary
    readonly property color textSecondary: root.colors.textSecondary
    readonly property color textTertiary: root.colors.textTertiary
    readonly property color destructive: root.colors.destructive
    readonly property color accent: root.colors.accent

    readonly property int spacingSmall: 4
    readonly property int spacing: 8
    readonly property int spacingLarge: 16
    readonly property int radius: 10
    readonly property int fontSize: 13
    readonly property int captionFontSize: 11
    readonly property int titleFontSize: 15
    readonly property int title2FontSize: 17
    readonly property int largeTitleFontSize: 26
    readonly property int subheadlineFontSize: 12
    readonly property int caption2FontSize: 10

    // The dark colour in a dark appearance, the light one otherwise.
    function adaptive(dark: color, light: color): color {
        return root.dark ? dark : light
    }
}
