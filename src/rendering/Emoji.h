#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Emoji in text drawn by Qt: Qt 6.4 takes a character from the first font that has it, and the
// text font holds monochrome outlines of some emoji (a face, a heart), so emoji are marked to be
// drawn in the colour emoji font. Characters below U+2000 never start one: the colour font also
// has digits, '#', '*' and a space, which stay in the text font.
namespace Emoji {

// The end of the emoji that starts at `at` (a pictograph, or a character followed by variation
// selector 16) with everything joined to it (skin tones, joiners and what they join, keycaps,
// tags); `at` when none starts there.
[[nodiscard]] qsizetype sequenceEnd(QStringView text, qsizetype at);

// Where an emoji stands in a text, in code units.
struct Sequence {
    qsizetype start = 0;
    qsizetype length = 0;
};

// The emoji of `text`, in order.
[[nodiscard]] QList<Sequence> sequences(QStringView text);

// `text` escaped for rich text (&, <, > and "), each emoji in a span drawn in `family`; with no
// family, escaped only. Appended to `out`.
void appendHtml(QString &out, QStringView text, const QString &family);

// The installed colour emoji font, empty when there is none. Needs the GUI application.
[[nodiscard]] const QString &colorFamily();

} // namespace Emoji
