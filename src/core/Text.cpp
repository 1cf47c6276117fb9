#include "core/Text.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace text {
namespace {
bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Regional indicators (two per flag) are stored as surrogate pairs; read the one ending at `end`.
char32_t codePointBefore(const QString &text, qsizetype end)
{
    if (end >= 2 && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(end - 2), text.at(end - 1));
    return end >= 1 ? text.at(end - 1).unicode() : 0;
}

char32_t codePointAt(const QString &text, qsizetype at)
{
    if (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return at < text.size() ? text.at(at).unicode() : 0;
}

// Qt splits a flag that follows an emoji (it pairs regional indicators across clusters); a
// boundary inside a run of regional indicators belongs only after an even number of them.
bool splitsAFlag(const QString &text, qsizetype position)
{
    if (!isRegionalIndicator(codePointAt(text, position)))
        return false;
    int before = 0;
    qsizetype at = position;
    while (at > 0 && isRegionalIndicator(codePointBefore(text, at))) {
        ++before;
        at -= 2;
    }
    return before % 2 == 1;
}

// UTF-16 offsets of the ends of each character, in order.
std::vector<qsizetype> boundaries(const QString &text)
{
    std::vector<qsizetype> ends;
    if (text.isEmpty())
        return ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1) {
        const qsizetype position = finder.position();
        if (position < text.size() && splitsAFlag(text, position))
            continue;
        ends.push_back(position);
    }
    return ends;
}
} // namespace

qsizetype graphemeCount(const QString &text)
{
    return qsizetype(boundaries(text).size());
}

QString graphemePrefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    const auto ends = boundaries(text);
    return count >= qsizetype(ends.size()) ? text : text.left(ends[size_t(count - 1)]);
}

QString graphemeSuffix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    const auto ends = boundaries(text);
    const qsizetype total = qsizetype(ends.size());
    return count >= total ? text : text.mid(ends[size_t(total - count - 1)]);
}

QString truncated(const QString &text, qsizetype limit, const QString &ellipsis)
{
    const auto ends = boundaries(text);
    if (limit >= qsizetype(ends.size()))
        return text;
    return (limit <= 0 ? QString() : text.left(ends[size_t(limit - 1)])) + ellipsis;
}

QStringList graphemes(const QString &text)
{
    QStringList parts;
    qsizetype start = 0;
    for (const qsizetype end : boundaries(text)) {
        parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}

} // namespace text
