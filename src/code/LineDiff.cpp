/*
 * Turns two texts into a line diff for reading. Both texts are split into views, the views become
 * integers, EditScript::compare flags the removed and inserted lines, and mergedRows weaves both
 * lists into one sequence of marked rows. render then prints the changed rows with some unchanged
 * ones around them, while changes stops at the flags. The views point into the caller's strings,
 * so both strings must outlive them.
 */
#include "code/LineDiff.h"

#include "code/EditScript.h"
#include "core/Text.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

qsizetype LineChanges::removedCount() const
{
    return qsizetype(std::count(removed.begin(), removed.end(), true));
}

qsizetype LineChanges::insertedCount() const
{
    return qsizetype(std::count(inserted.begin(), inserted.end(), true));
}

namespace LineDiff {
namespace {
// One output line before formatting: '-' removed, '+' inserted, ' ' in both texts.
struct Row {
    char16_t marker;
    QStringView text;
};

// Every distinct line gets one number, so that the comparison works on integers.
std::vector<int> intern(const QList<QStringView> &lines, QHash<QStringView, int> &numbers)
{
    std::vector<int> out;
    out.reserve(size_t(lines.size()));
    for (const QStringView line : lines) {
        auto found = numbers.constFind(line);
        // The number is the map's size before the insertion, so the lines "a", "b", "a" become 0,
        // 1, 0.
        if (found == numbers.cend())
            found = numbers.insert(line, int(numbers.size()));
        out.push_back(*found);
    }
    return out;
}

LineChanges compareLines(const QList<QStringView> &oldLines, const QList<QStringView> &newLines)
{
    // Both lists share one map; with separate maps, equal lines could get different numbers and
    // the comparison would be meaningless.
    QHash<QStringView, int> numbers;
    numbers.reserve(oldLines.size() + newLines.size());
    const std::vector<int> a = intern(oldLines, numbers);
    const std::vector<int> b = intern(newLines, numbers);
    return EditScript::compare(a, b);
}

// Both lists walked together; at one place the removed lines come before those that replace them.
std::vector<Row> mergedRows(const QList<QStringView> &oldLines, const QList<QStringView> &newLines,
                            const LineChanges &changes)
{
    const size_t oldCount = size_t(oldLines.size());
    const size_t newCount = size_t(newLines.size());
    std::vector<Row> rows;
    rows.reserve(oldCount + newCount);
    size_t o = 0;
    size_t n = 0;
    for (;;) {
        while (o < oldCount && changes.removed[o])
            rows.push_back({u'-', oldLines[qsizetype(o++)]});
        if (o >= oldCount && n >= newCount)
            break;
        // After an insertion the loop starts over, so removals due at the new place are again
        // taken first.
        if (n < newCount && changes.inserted[n]) {
            rows.push_back({u'+', newLines[qsizetype(n++)]});
            continue;
        }
        // A line neither removed nor inserted stands in both texts, so one row covers it and both
        // positions advance.
        if (n < newCount)
            rows.push_back({u' ', newLines[qsizetype(n)]});
        else
            rows.push_back({u' ', oldLines[qsizetype(o)]});
        ++o;
        ++n;
    }
    return rows;
}
} // namespace

QList<QStringView> lines(const QString &text)
{
    return QStringView(text).split(u'\n');
}

LineChanges changes(const QString &before, const QString &after)
{
    return compareLines(lines(before), lines(after));
}

QString render(const QString &before, const QString &after, int context, qsizetype limit)
{
    const QList<QStringView> oldLines = lines(before);
    const QList<QStringView> newLines = lines(after);
    const std::vector<Row> rows = mergedRows(oldLines, newLines, compareLines(oldLines, newLines));

    const qsizetype last = qsizetype(rows.size()) - 1;
    const qsizetype around = std::max(context, 0);
    QString output;
    qsizetype characters = 0;
    qsizetype previous = -1;
    qsizetype nextUnshown = 0;
    bool anyChange = false;
    for (qsizetype k = 0; k <= last; ++k) {
        if (rows[size_t(k)].marker == u' ')
            continue;
        anyChange = true;
        const qsizetype to = std::min(k + around, last);
        // Starting at nextUnshown keeps overlapping surroundings from printing a row twice. With a
        // context of 2 and changes at rows 5 and 8, the first prints rows 3 to 7 and the second
        // starts at 8, not 6.
        for (qsizetype i = std::max(k - around, nextUnshown); i <= to; ++i) {
            // previous is -1 until a row is printed, so rows left out before the first change get
            // no "…".
            if (previous >= 0 && previous + 1 < i) {
                output += u"…\n"_s;
                characters += 2;
            }
            const Row &row = rows[size_t(i)];
            QString line;
            line.reserve(row.text.size() + 3);
            line += QChar(row.marker);
            line += u' ';
            line += row.text;
            line += u'\n';
            characters += text::graphemeCount(line);
            output += line;
            // Checked after the line is added, so the line that passes the limit stays whole and
            // the output can be longer than the limit.
            if (characters > limit) {
                output += u"… (diff cut short)\n"_s;
                return output;
            }
            previous = i;
        }
        nextUnshown = std::max(nextUnshown, to + 1);
    }
    return anyChange ? output : u"(no changes)"_s;
}

} // namespace LineDiff
