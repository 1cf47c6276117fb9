#pragma once

#include "core/Text.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <span>

// The line rules of the Markdown block parser. Characters are user-perceived characters: a mark
// is one only when no combining mark or joiner follows it, so "-" + U+0301 is no bullet.
namespace markdown {

// Whether a character ends at `at`. Callers ask only next to a plain character they test (an
// ASCII mark, a blank, a digit); a break there depends on a few neighbouring code units, so a
// short window keeps the check constant-time on long lines.
[[nodiscard]] inline bool breaksAt(QStringView line, qsizetype at)
{
    if (at <= 0 || at >= line.size())
        return true;
    if (line[at - 1].unicode() < 0x300 && line[at].unicode() < 0x300)
        return line[at - 1] != u'\r' || line[at] != u'\n';
    const qsizetype from = std::max<qsizetype>(0, at - 4);
    const qsizetype to = std::min(line.size(), at + 4);
    return text::isGraphemeBoundary(line.sliced(from, to - from), at - from);
}

// Space, tab and the other space separators; never a line end.
[[nodiscard]] inline bool isBlank(char16_t c)
{
    if (c == u' ' || c == u'\t')
        return true;
    return c >= 0xA0 && QChar::category(c) == QChar::Separator_Space;
}

// The line without blank characters at either end.
[[nodiscard]] QStringView trimmed(QStringView line);

// Whether the text holds `needle` as whole characters (a "$" with a mark on it does not count).
[[nodiscard]] bool containsText(QStringView text, QStringView needle, qsizetype from = 0);
// Where the first whole `c` is, or -1.
[[nodiscard]] qsizetype indexOfCharacter(QStringView text, char16_t c, qsizetype from = 0);
[[nodiscard]] bool startsWithText(QStringView text, QStringView prefix);

// The opening run of a fence (three or more backticks or tildes), or none.
[[nodiscard]] std::optional<QStringView> fenceMarker(QStringView trimmed);
// A run of the opening character at least as long as the opening run, and nothing else.
[[nodiscard]] bool closesFence(QStringView trimmed, QStringView run);

struct HeadingLine
{
    int level = 0;
    QStringView text;
};
// "#" to "######" followed by a non-blank rest; no blank is needed after the run.
[[nodiscard]] std::optional<HeadingLine> headingLine(QStringView trimmed);
// Three or more characters, each "-", "_" or "*".
[[nodiscard]] bool isRuleLine(QStringView trimmed);

// The item text of "- x", "* x" or "+ x".
[[nodiscard]] std::optional<QStringView> bulletBody(QStringView trimmed);
struct NumberedLine
{
    QStringView number; // the numeric characters, without the delimiter
    QStringView text;
};
// One to three numeric characters, "." or ")", and a non-blank rest.
[[nodiscard]] std::optional<NumberedLine> numberedBody(QStringView trimmed);

// Whether a line may go on a paragraph: no other kind of block begins with it.
[[nodiscard]] bool isPlainLine(QStringView trimmed);

// The opening of a display-math block: "\[", "$$", or "\begin{name}".
struct MathOpening
{
    QStringView text;        // the opening itself, at the start of the trimmed line
    QStringView environment; // "name}" after "\begin{", empty for the other two
    // "\]", "$$" or "\end{name}".
    [[nodiscard]] QString closingToken() const;
};
[[nodiscard]] std::optional<MathOpening> mathOpening(QStringView trimmed);

// The separator line under a table's first row: cells of two or more hyphens with optional
// colons, between bars; linear in the line, whatever it holds.
[[nodiscard]] bool isTableSeparator(QStringView line);

// Two or more lines that are all indented, or that hold at least two pictures drawn with
// punctuation, box-drawing, arrow or shape characters.
[[nodiscard]] bool isPreformatted(std::span<const QStringView> lines);
// The lines without their common indentation of spaces, joined with line feeds.
[[nodiscard]] QString dedent(std::span<const QStringView> lines);

} // namespace markdown
