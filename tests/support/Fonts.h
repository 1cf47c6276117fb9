#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QString>

namespace testsupport {

// Whether `font` resolves to an installed family that has a glyph for every character of `text`.
// Without one, text is still drawn, as boxes, so inked pixels alone do not tell.
inline bool drawsWithARealFont(const QFont &font, const QString &text)
{
    const QString family = QFontInfo(font).family();
    if (family.isEmpty() || !QFontDatabase::families().contains(family))
        return false;
    const QFontMetrics metrics(font);
    for (const QChar c : text) {
        if (!c.isSpace() && !metrics.inFont(c))
            return false;
    }
    return true;
}

} // namespace testsupport
