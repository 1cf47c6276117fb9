#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// Limits in this application count user-perceived characters (grapheme clusters), never UTF-16
// code units: an emoji with a skin tone or a letter with a combining accent is one character.
namespace text {

[[nodiscard]] qsizetype graphemeCount(const QString &text);
// The first `count` characters (all of them when there are fewer).
[[nodiscard]] QString graphemePrefix(const QString &text, qsizetype count);
// The last `count` characters (all of them when there are fewer).
[[nodiscard]] QString graphemeSuffix(const QString &text, qsizetype count);
// The text cut to `limit` characters, with `ellipsis` appended when something was cut.
[[nodiscard]] QString truncated(const QString &text, qsizetype limit, const QString &ellipsis);
// Each character as its own string.
[[nodiscard]] QStringList graphemes(const QString &text);
// UTF-16 offsets of the end of each character, in order.
[[nodiscard]] std::vector<qsizetype> graphemeEnds(QStringView text);
// Whether a character ends at `position`; the start and the end of the text always count.
[[nodiscard]] bool isGraphemeBoundary(QStringView text, qsizetype position);
// The last place at or before `position` where a character ends (0 when none does): how many
// UTF-16 units of whole characters fit in `position`. Reads only the text near the cut.
[[nodiscard]] qsizetype graphemeBoundaryAtOrBefore(QStringView text, qsizetype position);

} // namespace text
