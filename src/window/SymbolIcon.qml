pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// A system symbol by name ("gear", "sidebar.left"), drawn as one glyph of the symbol font.
Text {
    id: root

    required property string symbol
    property real size: Theme.fontSize
    property int weight: Font.Normal

    color: Theme.textPrimary
    text: glyph.glyph
    textFormat: Text.PlainText
    font.family: glyph.family
    font.pixelSize: root.size
    font.weight: root.weight
    Accessible.ignored: true

    SymbolGlyph {
        id: glyph

        name: root.symbol
    }
}
