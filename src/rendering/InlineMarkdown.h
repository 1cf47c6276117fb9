#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// Inline Markdown of reply text as rich text for a text view: everything is escaped first, then
// only bold, italic, strike, inline code and links are drawn. Pictures show as their text, raw
// HTML as the characters it is written with, and links the link policy would not open as text.
namespace InlineMarkdown {

// One line; links are drawn in `linkColor` when it is valid. With `emojiFamily`, emoji (pictographs
// and sequences with variation selector 16 or joiners) are drawn in that font: the text font may
// hold monochrome outlines of some, which would otherwise win over a colour font.
[[nodiscard]] QString toHtml(const QString &line, const QColor &linkColor = {}, const QString &emojiFamily = {});

// The lines of a paragraph, each on its own (emphasis never reaches over a line end), joined
// with line breaks; leading blanks are kept.
[[nodiscard]] QString linesToHtml(const QStringList &lines, const QColor &linkColor = {},
                                  const QString &emojiFamily = {});

} // namespace InlineMarkdown
