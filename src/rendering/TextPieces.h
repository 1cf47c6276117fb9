#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Text of one block too long for a text view to lay out within a frame, cut into pieces a view
// lays out in a moment each, so a reply shows a huge block a piece at a time. Nothing is dropped:
// the pieces hold every character of the text, in order.
namespace TextPieces {

// Bounds of one piece of code: lines, and characters (a single longer line is cut where it
// reaches it).
inline constexpr qsizetype codeLines = 100;
inline constexpr qsizetype codeCharacters = 6000;
// Bounds of one page of a table: body rows, and their characters (a longer row is a page alone).
// A page of them stays well below the height a web view may have, math in its cells included.
inline constexpr qsizetype tableRows = 100;
inline constexpr qsizetype tableCharacters = 6000;
// Bounds of one piece of native text: characters, and lines.
inline constexpr qsizetype textCharacters = 3000;
inline constexpr qsizetype textLines = 100;

// Code cut at line feeds (the feed between two pieces belongs to neither); a line longer than a
// piece goes on in the next piece. Views into `text`; short code is one piece, empty code too.
[[nodiscard]] QList<QStringView> code(QStringView text);

// Plain text cut as code is, in pieces of native text's bounds, a longer line cut after a blank
// where it has one, so a word stays whole.
[[nodiscard]] QList<QStringView> plain(QStringView text);

// A table's rows in pages, each a table of its own: the header and separator lines, then its share
// of the body rows in order. Text that is no table, or a short one, is one page, as it is.
[[nodiscard]] QStringList table(const QString &text);

// The lines of native text in pieces of whole lines; a line longer than a piece is cut after a
// blank where it has one, so a word stays whole, and its rest starts the next piece.
[[nodiscard]] QList<QStringList> lines(const QStringList &lines);

} // namespace TextPieces
