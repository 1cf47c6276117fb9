/*
 * Finds emoji in UTF-16 text and marks them for a colour font. sequenceEnd() decides whether one
 * starts at a given code unit and how far it runs; sequences() and appendHtml() walk the text with
 * it and jump past each match. Positions and lengths are in code units throughout, so a character
 * outside the basic plane counts as two.
 */
#include "rendering/Emoji.h"

#include <QFontDatabase>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace Emoji {

namespace {

// Pictographs: the emoticons, symbols, transport, flags and the like of the supplementary planes.
bool isPictograph(char32_t c)
{
    return c >= 0x1F000 && c <= 0x1FAFF;
}

// What joins an emoji sequence to the character before: variation selector 16 (colour), the
// keycap, zero-width joiner, skin tones and tag characters.
bool joinsEmoji(char32_t c)
{
    return c == 0xFE0F || c == 0x20E3 || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

char32_t codePointAt(QStringView text, qsizetype at)
{
    // A surrogate without its partner is returned as its own value, which is in neither the
    // pictograph nor the joining ranges. A walk that steps one unit at a time can thus land in the
    // middle of a pair without finding an emoji there.
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

qsizetype unitsOf(char32_t c)
{
    return QChar::requiresSurrogates(c) ? 2 : 1;
}

} // namespace

qsizetype sequenceEnd(QStringView text, qsizetype at)
{
    // `at` must be inside the text, as its unit is read without a check.
    if (text.at(at).unicode() < 0x2000)
        return at;
    const char32_t first = codePointAt(text, at);
    qsizetype end = at + unitsOf(first);
    if (!isPictograph(first) && !(end < text.size() && text.at(end) == QChar(0xFE0F)))
        return at;
    // A man, a joiner and a woman (U+1F468 U+200D U+1F469) take 2 + 1 + 2 units, so the end is at
    // + 5. A joiner that ends the text is kept with nothing after it.
    while (end < text.size()) {
        const char32_t next = codePointAt(text, end);
        if (!joinsEmoji(next))
            break;
        end += unitsOf(next);
        // A joiner takes the character after it into the sequence (a family, a heart between two).
        if (next == 0x200D && end < text.size())
            end += unitsOf(codePointAt(text, end));
    }
    return end;
}

QList<Sequence> sequences(QStringView text)
{
    QList<Sequence> found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype end = sequenceEnd(text, i);
        if (end > i) {
            found.append({i, end - i});
            // One short of the end, because the loop's own increment adds the last step.
            i = end - 1;
        }
    }
    return found;
}

void appendHtml(QString &out, QStringView text, const QString &family)
{
    // Start of the text not yet written. Plain runs are copied whole when something interrupts
    // them: for "a<b" the '<' at 1 writes "a" and its entity and moves this to 2, and the final
    // append writes "b".
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!family.isEmpty()) {
            const qsizetype end = sequenceEnd(text, i);
            if (end > i) {
                out += text.mid(from, i - from);
                out += u"<span style=\"font-family:'"_s + family + u"'\">"_s;
                out += text.mid(i, end - i);
                out += "</span>"_L1;
                from = end;
                i = end - 1;
                continue;
            }
        }
        QLatin1StringView entity;
        switch (text.at(i).unicode()) {
        case '<':
            entity = "&lt;"_L1;
            break;
        case '>':
            entity = "&gt;"_L1;
            break;
        case '&':
            entity = "&amp;"_L1;
            break;
        case '"':
            entity = "&quot;"_L1;
            break;
        default:
            continue;
        }
        out += text.mid(from, i - from);
        out += entity;
        from = i + 1;
    }
    out += text.mid(from);
}

const QString &colorFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        // In order of preference: the first installed name wins. The result is kept for the life
        // of the process, so a font installed later is not noticed.
        for (const QString &name : {u"Noto Color Emoji"_s, u"Twemoji"_s, u"JoyPixels"_s, u"EmojiOne Color"_s}) {
            if (installed.contains(name))
                return name;
        }
        return QString();
    }();
    return family;
}

} // namespace Emoji
