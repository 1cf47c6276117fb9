#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// System symbols by the names the design uses ("shuffle", "arrow.triangle.merge"), drawn from
// one icon font that ships inside the application (Material Icons).
namespace SystemSymbols {

// The font's glyph for a symbol name; empty for a name the map does not know.
[[nodiscard]] QString glyph(QStringView name);

// The glyph to draw for a name: its own, or for an unknown name a question mark in a circle,
// logged the first time that name is asked for.
[[nodiscard]] QString glyphOrFallback(QStringView name);

// Every name the map knows, in table order.
[[nodiscard]] QStringList names();

// The family to draw glyphs with. Loads the font on first use; needs the GUI application.
[[nodiscard]] QString fontFamily();

} // namespace SystemSymbols
