#include "core/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace text {
namespace {
bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Regional indicators (two per flag) are stored as surrogate pairs; read the one ending at `end`.
char32_t codePointBefore(QStringView text, qsizetype end)
{
    if (end >= 2 && text.at(end - 1).isLowSurrogate() && text.at(end - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(end - 2), text.at(end - 1));
    return end >= 1 ? text.at(end - 1).unicode() : 0;
}

char32_t codePointAt(QStringView text, qsizetype at)
{
    if (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return at < text.size() ? text.at(at).unicode() : 0;
}

// Inside a run of regional indicators (two per flag) a character ends after every second one.
// Qt miscounts such a run after an emoji, so within runs the breaks are ours, not Qt's.
bool isInsideFlagRun(QStringView text, qsizetype position)
{
    return position > 0 && isRegionalIndicator(codePointAt(text, position))
        && isRegionalIndicator(codePointBefore(text, position));
}

bool breaksInsideFlagRun(QStringView text, qsizetype position)
{
    int before = 0;
    for (qsizetype at = position; at > 0 && isRegionalIndicator(codePointBefore(text, at)); at -= 2)
        ++before;
    return before % 2 == 0;
}
} // namespace

std::vector<qsizetype> graphemeEnds(QStringView text)
{
    std::vector<qsizetype> ends;
    if (text.isEmpty())
        return ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    bool hasFlagRuns = false;
    while (finder.toNextBoundary() != -1) {
        const qsizetype position = finder.position();
        if (position < text.size() && isInsideFlagRun(text, position))
            hasFlagRuns = true;
        else
            ends.push_back(position);
    }
    // Qt may also leave out a break inside a run, so any run gets its breaks anew.
    qsizetype run = 0;
    for (qsizetype at = 0; at < text.size(); at += codePointAt(text, at) > 0xFFFF ? 2 : 1) {
        if (!isRegionalIndicator(codePointAt(text, at))) {
            run = 0;
            continue;
        }
        if (run > 0 && run % 2 == 0) {
            ends.push_back(at);
            hasFlagRuns = true;
        }
        ++run;
    }
    if (hasFlagRuns)
        std::sort(ends.begin(), ends.end());
    return ends;
}

bool isGraphemeBoundary(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    const char16_t before = text.at(position - 1).unicode();
    const char16_t after = text.at(position).unicode();
    // Below U+0300 nothing joins two code units into one character except CR LF.
    if (before < 0x300 && after < 0x300)
        return before != u'\r' || after != u'\n';
    if (isInsideFlagRun(text, position))
        return breaksInsideFlagRun(text, position);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(position);
    return finder.isAtBoundary();
}

qsizetype graphemeBoundaryAtOrBefore(QStringView text, qsizetype position)
{
    if (position >= text.size())
        return text.size();
    if (position <= 0)
        return 0;
    // Between two units below U+0300 a character always ends, but inside CR LF, and nothing
    // before such a place bears on the characters after it: the characters are read from the
    // last one before the cut, up to the code point right after the cut, and no further.
    const auto plainBreak = [text](qsizetype at) {
        const char16_t before = text.at(at - 1).unicode();
        const char16_t after = text.at(at).unicode();
        return before < 0x300 && after < 0x300 && (before != u'\r' || after != u'\n');
    };
    qsizetype start = position;
    while (start > 0 && !plainBreak(start))
        --start;
    if (start == position)
        return position;
    const QStringView near = text.sliced(start, std::min(text.size(), position + 2) - start);
    const auto ends = graphemeEnds(near);
    const auto after = std::upper_bound(ends.begin(), ends.end(), position - start);
    return after == ends.begin() ? start : start + *std::prev(after);
}

qsizetype graphemeCount(const QString &text)
{
    // Most text (code, English) lies below U+0300, where only CR LF joins two code units into one
    // character; counting it directly spares the boundary finder and its list of ends.
    qsizetype count = 0;
    char16_t previous = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x300)
            return qsizetype(graphemeEnds(text).size());
        if (unit != u'\n' || previous != u'\r')
            ++count;
        previous = unit;
    }
    return count;
}

namespace {
// The ends of the first `count` characters, and of one more when there is one: enough to cut the
// text there and to know whether anything follows, without looking at the rest of a long text.
// Whether a character ends at a position depends only on what comes before it and the code point
// right after, so every end a leading window finds is an end of the whole text, except the one
// at the window's own end.
std::vector<qsizetype> leadingEnds(QStringView text, qsizetype count)
{
    for (qsizetype window = std::max<qsizetype>(256, count * 4 + 16);; window *= 2) {
        if (window >= text.size())
            return graphemeEnds(text);
        auto ends = graphemeEnds(text.left(window));
        ends.pop_back();
        if (qsizetype(ends.size()) > count) {
            ends.resize(size_t(count + 1));
            return ends;
        }
    }
}
} // namespace

QString graphemePrefix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    if (text.size() <= count)
        return text;
    const auto ends = leadingEnds(text, count);
    return count >= qsizetype(ends.size()) ? text : text.left(ends[size_t(count - 1)]);
}

QString graphemeSuffix(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    const auto ends = graphemeEnds(text);
    const qsizetype total = qsizetype(ends.size());
    return count >= total ? text : text.mid(ends[size_t(total - count - 1)]);
}

QString truncated(const QString &text, qsizetype limit, const QString &ellipsis)
{
    if (text.size() <= limit)
        return text;
    const auto ends = leadingEnds(text, std::max<qsizetype>(limit, 0));
    if (limit >= qsizetype(ends.size()))
        return text;
    return (limit <= 0 ? QString() : text.left(ends[size_t(limit - 1)])) + ellipsis;
}

QStringList graphemes(const QString &text)
{
    QStringList parts;
    qsizetype start = 0;
    for (const qsizetype end : graphemeEnds(text)) {
        parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}

} // namespace text
