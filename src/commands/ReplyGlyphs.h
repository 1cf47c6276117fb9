#pragma once

#include <QString>

// The few non-ASCII pieces the command replies are built from, named so the texts stay readable.
namespace glyphs {

inline const QString emDash = QStringLiteral("\u2014");
inline const QString middleDot = QStringLiteral("\u00B7");
inline const QString ellipsis = QStringLiteral("\u2026");
inline const QString fullBlock = QStringLiteral("\u2588");
inline const QString lightShade = QStringLiteral("\u2591");
inline const QString zeroWidthSpace = QStringLiteral("\u200B");
inline const QString openQuote = QStringLiteral("\u201C");
inline const QString closeQuote = QStringLiteral("\u201D");

} // namespace glyphs
