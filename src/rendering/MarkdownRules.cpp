/*
 * Classifies single lines and runs of lines for the block scan: fences, headings, rules, list
 * items, math openings, table separators and preformatted text. The line tests expect a line
 * already passed through trimmed() and return views into it, so the text behind them must stay
 * alive. Matches are checked against character boundaries with breaksAt(), so a marker whose last
 * code unit carries a combining mark is not taken for the marker. isPreformatted() and dedent()
 * work on raw lines instead, because they need the indentation.
 */
#include "rendering/MarkdownRules.h"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

using namespace Qt::StringLiterals;

namespace markdown {
namespace {

// Ideographs that Unicode gives a numeric value although they are letters (一, 二, 十, 百, 萬, ...);
// every character of the number categories has one too.
constexpr std::array<char32_t, 81> numericIdeographs{
    0x3405,  0x3483,  0x382A,  0x3B4D,  0x4E00,  0x4E03,  0x4E07,  0x4E09,  0x4E5D,  0x4E8C,  0x4E94,
    0x4E96,  0x4EBF,  0x4EC0,  0x4EDF,  0x4EE8,  0x4F0D,  0x4F70,  0x5104,  0x5146,  0x5169,  0x516B,
    0x516D,  0x5341,  0x5343,  0x5344,  0x5345,  0x534C,  0x53C1,  0x53C2,  0x53C3,  0x53C4,  0x56DB,
    0x58F1,  0x58F9,  0x5E7A,  0x5EFE,  0x5EFF,  0x5F0C,  0x5F0D,  0x5F0E,  0x5F10,  0x62FE,  0x634C,
    0x67D2,  0x6F06,  0x7396,  0x767E,  0x8086,  0x842C,  0x8CAE,  0x8CB3,  0x8D30,  0x9621,  0x9646,
    0x964C,  0x9678,  0x96F6,  0xF96B,  0xF973,  0xF978,  0xF9B2,  0xF9D1,  0xF9D3,  0xF9FD,  0x20001,
    0x20064, 0x200E2, 0x20121, 0x2092A, 0x20983, 0x2098C, 0x2099C, 0x20AEA, 0x20AFD, 0x20B19, 0x22390,
    0x22998, 0x23B1B, 0x2626D, 0x2F890};
// The binary search in isNumeric() needs ascending order; an entry added out of place stops the
// build here.
static_assert(std::is_sorted(numericIdeographs.begin(), numericIdeographs.end()));

bool isNumeric(char32_t c)
{
    if (c >= u'0' && c <= u'9')
        return true;
    // The other ASCII characters are not numeric, so common text never reaches the category
    // lookup.
    if (c < 0x80)
        return false;
    switch (QChar::category(c)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return std::binary_search(numericIdeographs.begin(), numericIdeographs.end(), c);
    }
}

// The scalar at `at` and its length in code units.
std::pair<char32_t, qsizetype> scalarAt(QStringView text, qsizetype at)
{
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[at + 1]), 2};
    // An unpaired surrogate comes back as itself with length 1, so a caller can always step on.
    // `at` must lie inside the text.
    return {c.unicode(), 1};
}

// The 15 ASCII characters that draw lines and boxes.
constexpr auto drawingAscii = [] {
    std::array<bool, 128> table{};
    for (const char c : std::string_view("/\\|_+-=<>()[]{}"))
        table[size_t(c)] = true;
    return table;
}();

bool isDrawingAscii(char16_t c)
{
    // The range test must come first, as the table has only 128 entries.
    return c < 128 && drawingAscii[c];
}

// Box drawing, arrows and geometric shapes.
bool isDrawingScalar(char32_t c)
{
    return (c >= 0x2500 && c <= 0x257F) || (c >= 0x2190 && c <= 0x21FF) || (c >= 0x25A0 && c <= 0x25FF);
}

// At least two non-whitespace characters, half of them or more drawing characters.
bool isDrawingLine(QStringView line)
{
    // One pass over the code units bounds both counts: a drawing character holds a drawing code
    // unit, and a code unit below U+0300 between two others is a character of its own.
    qsizetype drawingAtMost = 0;
    // The counts lean in opposite directions on purpose: drawing characters may be overcounted and
    // the others undercounted, so a line that fails even with these figures is sure to fail.
    qsizetype remainingAtLeast = 0;
    bool plain = true;
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = line[i].unicode();
        if (c >= 0x300) {
            plain = false;
            drawingAtMost += isDrawingScalar(c);
            continue;
        }
        if (QChar::isSpace(c))
            continue;
        drawingAtMost += isDrawingAscii(c);
        if ((i == 0 || line[i - 1].unicode() < 0x300) && (i + 1 == size || line[i + 1].unicode() < 0x300))
            ++remainingAtLeast;
    }
    // With no code unit from U+0300 up, both counts are exact. "+--+ ab" has 6 characters besides
    // the space, 4 of them drawing, and 8 >= 6 passes; "a-b" has 1 of 3, and 2 >= 3 fails.
    if (plain)
        return remainingAtLeast >= 2 && drawingAtMost * 2 >= remainingAtLeast;
    // Most prose with other characters ends here, without the costlier split into characters.
    if (drawingAtMost == 0 || drawingAtMost * 2 < remainingAtLeast)
        return false;
    // Marks and joiners make characters of several code units: count the characters.
    qsizetype remaining = 0;
    qsizetype drawing = 0;
    qsizetype start = 0;
    for (const qsizetype end : text::graphemeEnds(line)) {
        const QStringView character = line.sliced(start, end - start);
        start = end;
        if (character.size() == 1 && character[0].isSpace())
            continue;
        ++remaining;
        // An ASCII drawing character counts only when it stands alone, while an arrow or box
        // character counts by its first scalar, even with a variation selector after it.
        if ((character.size() == 1 && isDrawingAscii(character[0].unicode()))
            || isDrawingScalar(scalarAt(character, 0).first))
            ++drawing;
    }
    return remaining >= 2 && drawing * 2 >= remaining;
}

// Leading space characters; a space carrying a mark is not one.
qsizetype leadingSpaces(QStringView line)
{
    qsizetype count = 0;
    while (count < line.size() && line[count] == u' ')
        ++count;
    // Only the last space can carry a mark, since the ones before it are followed by another
    // space.
    if (count > 0 && !breaksAt(line, count))
        --count;
    return count;
}

} // namespace

QStringView trimmed(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && isBlank(line[start].unicode()) && breaksAt(line, start + 1))
        ++start;
    qsizetype end = line.size();
    // The `end > start` bound makes a line of blanks come out as an empty view.
    while (end > start && isBlank(line[end - 1].unicode()) && breaksAt(line, end - 1))
        --end;
    return line.sliced(start, end - start);
}

bool containsText(QStringView text, QStringView needle, qsizetype from)
{
    // A hit that starts or ends inside a character is passed over, and the search resumes one code
    // unit later so that overlapping hits are not missed.
    for (qsizetype at = text.indexOf(needle, from); at >= 0; at = text.indexOf(needle, at + 1)) {
        if (breaksAt(text, at) && breaksAt(text, at + needle.size()))
            return true;
    }
    return false;
}

qsizetype indexOfCharacter(QStringView text, char16_t c, qsizetype from)
{
    for (qsizetype at = text.indexOf(QChar(c), from); at >= 0; at = text.indexOf(QChar(c), at + 1)) {
        if (breaksAt(text, at) && breaksAt(text, at + 1))
            return at;
    }
    return -1;
}

bool startsWithText(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix) && breaksAt(text, prefix.size());
}

std::optional<QStringView> fenceMarker(QStringView trimmed)
{
    if (trimmed.isEmpty() || (trimmed[0] != u'`' && trimmed[0] != u'~'))
        return std::nullopt;
    qsizetype run = 1;
    while (run < trimmed.size() && trimmed[run] == trimmed[0])
        ++run;
    if (!breaksAt(trimmed, run))
        --run; // the last one carries a mark and is another character
    // The run holds one kind of character, so "``~" stops at 2 and is no fence, while "~~~~js"
    // gives "~~~~".
    if (run < 3)
        return std::nullopt;
    return trimmed.first(run);
}

bool closesFence(QStringView trimmed, QStringView run)
{
    // A closing line is at least as long as the opening run and holds nothing else: "```" does not
    // close "````", and "```js" closes nothing. `run` must not be empty, as its first character is
    // read.
    if (trimmed.size() < run.size())
        return false;
    return std::all_of(trimmed.begin(), trimmed.end(), [&](QChar c) { return c == run[0]; });
}

std::optional<HeadingLine> headingLine(QStringView trimmed)
{
    if (trimmed.isEmpty() || trimmed[0] != u'#')
        return std::nullopt;
    qsizetype run = 1;
    while (run < trimmed.size() && trimmed[run] == u'#')
        ++run;
    if (!breaksAt(trimmed, run))
        --run;
    // The step back for a marked "#" can bring the run down to 0, hence the lower bound. No space
    // is needed after the run: "##Title" is level 2 with the text "Title", while seven "#" make no
    // heading.
    if (run < 1 || run > 6)
        return std::nullopt;
    const QStringView text = markdown::trimmed(trimmed.sliced(run));
    if (text.isEmpty())
        return std::nullopt;
    return HeadingLine{int(run), text};
}

bool isRuleLine(QStringView trimmed)
{
    // The three characters may be mixed, but a space between them is not allowed.
    return trimmed.size() >= 3 && std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
               return c == u'-' || c == u'_' || c == u'*';
           });
}

std::optional<QStringView> bulletBody(QStringView trimmed)
{
    // The space in second place keeps "*word*" and "--flag" from being read as items.
    if (trimmed.size() < 2 || trimmed[1] != u' ')
        return std::nullopt;
    if (trimmed[0] != u'-' && trimmed[0] != u'*' && trimmed[0] != u'+')
        return std::nullopt;
    if (!breaksAt(trimmed, 2))
        return std::nullopt;
    const QStringView text = markdown::trimmed(trimmed.sliced(1));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<NumberedLine> numberedBody(QStringView trimmed)
{
    qsizetype at = 0;
    int digits = 0;
    // Up to four digits are read so that a number too long can be told from one of three: "2024.
    // Text" stops at 4 and is refused below, while "12) x" gives the number "12" and the text "x".
    while (at < trimmed.size() && digits <= 3) {
        const auto [scalar, length] = scalarAt(trimmed, at);
        if (!isNumeric(scalar) || !breaksAt(trimmed, at + length))
            break;
        at += length;
        ++digits;
    }
    if (digits < 1 || digits > 3 || at >= trimmed.size())
        return std::nullopt;
    if ((trimmed[at] != u'.' && trimmed[at] != u')') || !breaksAt(trimmed, at + 1))
        return std::nullopt;
    const QStringView text = markdown::trimmed(trimmed.sliced(at + 1));
    if (text.isEmpty())
        return std::nullopt;
    return NumberedLine{trimmed.first(at), text};
}

bool isPlainLine(QStringView trimmed)
{
    // Tables and math are not tested here. A table also depends on the following line, so
    // continuesParagraph() adds both tests.
    return !trimmed.isEmpty() && !fenceMarker(trimmed) && !headingLine(trimmed) && !isRuleLine(trimmed)
        && !bulletBody(trimmed) && !numberedBody(trimmed);
}

QString MathOpening::closingToken() const
{
    if (text == u"\\[")
        return u"\\]"_s;
    if (text == u"$$")
        return u"$$"_s;
    // `environment` already ends with its brace: "\begin{align}" stores "align}", which gives
    // "\end{align}".
    return u"\\end{"_s.append(environment);
}

std::optional<MathOpening> mathOpening(QStringView trimmed)
{
    if (startsWithText(trimmed, u"\\[") || startsWithText(trimmed, u"$$"))
        return MathOpening{trimmed.first(2), {}};
    constexpr QStringView begin = u"\\begin{";
    if (!startsWithText(trimmed, begin))
        return std::nullopt;
    const qsizetype brace = indexOfCharacter(trimmed, u'}', begin.size());
    if (brace < 0)
        return std::nullopt;
    return MathOpening{trimmed.first(brace + 1), trimmed.sliced(begin.size(), brace + 1 - begin.size())};
}

// The pattern ^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)*\|?\s*$ read as tokens: cells and bars
// alternate, with whitespace anywhere between them, an optional bar at either end and at least
// one cell. A cell holds no whitespace, so each run of other characters must be exactly one.
bool isTableSeparator(QStringView line)
{
    enum class Last { Nothing, Bar, Cell };
    Last last = Last::Nothing;
    bool sawCell = false;
    const qsizetype size = line.size();
    qsizetype at = 0;
    while (at < size) {
        const QChar c = line[at];
        if (c.isSpace()) {
            ++at;
        } else if (c == u'|') {
            // Two bars with nothing but whitespace between them would enclose an empty cell.
            if (last == Last::Bar)
                return false;
            last = Last::Bar;
            ++at;
        } else {
            if (last == Last::Cell)
                return false;
            if (c == u':')
                ++at;
            const qsizetype dashes = at;
            while (at < size && line[at] == u'-')
                ++at;
            // This also turns away every foreign character: no dash is counted for it, so the line
            // fails here and the loop cannot stall. "|:--|--:|" passes, "| - |" does not.
            if (at - dashes < 2)
                return false;
            if (at < size && line[at] == u':')
                ++at;
            if (at < size && !line[at].isSpace() && line[at] != u'|')
                return false;
            last = Last::Cell;
            sawCell = true;
        }
    }
    // A line that is blank or holds a lone bar gets this far without a cell and is no separator.
    return sawCell;
}

bool isPreformatted(std::span<const QStringView> lines)
{
    if (lines.size() < 2)
        return false;
    // Either every line is indented by four spaces or a tab, or at least two lines look drawn; one
    // drawn line among prose is not enough.
    const bool indented = std::all_of(lines.begin(), lines.end(), [](QStringView line) {
        return startsWithText(line, u"    ") || line.startsWith(u'\t');
    });
    if (indented)
        return true;
    int drawingLines = 0;
    for (const QStringView line : lines) {
        if (isDrawingLine(line) && ++drawingLines >= 2)
            return true;
    }
    return false;
}

QString dedent(std::span<const QStringView> lines)
{
    qsizetype common = std::numeric_limits<qsizetype>::max();
    qsizetype total = 0;
    for (const QStringView line : lines) {
        total += line.size() + 1;
        // Blank lines have no say in the common indent, otherwise an empty line inside the text
        // would bring it down to 0.
        if (!trimmed(line).isEmpty())
            common = std::min(common, leadingSpaces(line));
    }
    // Still at the maximum means that all lines were blank.
    if (common == std::numeric_limits<qsizetype>::max())
        common = 0;
    QString text;
    text.reserve(total);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += u'\n';
        // A blank line may have fewer spaces than the common indent, so the cut is limited to what
        // it has. Lines indented by 4 and 6 spaces come out with 0 and 2. Tabs are not counted, so
        // one line starting with a tab leaves the whole text uncut.
        text += lines[i].sliced(std::min(common, leadingSpaces(lines[i])));
    }
    return text;
}

} // namespace markdown
