/*
 * Checks line diffs at two levels: the exact text LineDiff::render gives for small inputs, and the
 * removed and inserted flags EditScript::compare gives for integer sequences. Render cases are
 * table rows fed to one parameterized test. The script tests draw inputs from fixed seeds and pass
 * each result to expectValid; the small random pairs are also held to the length that lcsLength
 * implies. The last tests count changes and gap rows on whole texts.
 */
#include "code/EditScript.h"
#include "code/LineDiff.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
struct RenderRow {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    QString before;
    QString after;
    int context;
    // Counted in characters; the row that passes it is still written whole before the cut note.
    // With limit 9, "- a", "- b" and "- c" with their line ends reach 4, 8 and 12, so the note
    // follows the third row.
    qsizetype limit;
    QString expected;
};

class LineDiffRender : public testing::TestWithParam<RenderRow>
{
};

TEST_P(LineDiffRender, RendersTheExactText)
{
    const RenderRow &row = GetParam();
    EXPECT_EQ(LineDiff::render(row.before, row.after, row.context, row.limit), row.expected);
}

const QString tenLines = u"1\n2\n3\n4\n5\n6\n7\n8\n9\n10"_s;

// A text ending in a newline has an empty last line, which is why some expected texts end in a row
// of two blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineDiffRender,
    testing::Values(
        RenderRow{"EqualTexts", u"a\nb"_s, u"a\nb"_s, 2, 30000, u"(no changes)"_s},
        RenderRow{"TwoEmptyTexts", QString(), QString(), 2, 30000, u"(no changes)"_s},
        RenderRow{"ReplacedMiddleLine", u"a\nb\nc"_s, u"a\nX\nc"_s, 2, 30000, u"  a\n- b\n+ X\n  c\n"_s},
        RenderRow{"AddedLineBeforeFinalNewline", u"a\n"_s, u"a\nb\n"_s, 2, 30000, u"  a\n+ b\n  \n"_s},
        RenderRow{"FromNothing", QString(), u"new"_s, 2, 30000, u"- \n+ new\n"_s},
        RenderRow{"ContextZeroGapBetweenDistantChanges", tenLines, u"1\nX\n3\n4\n5\nY\n7\n8\n9\n10"_s, 0, 30000,
                  u"- 2\n+ X\n…\n- 6\n+ Y\n"_s},
        RenderRow{"ContextZeroNeighbouringChangesNoGap", tenLines, u"1\n2\nX\nY\n5\n6\n7\n8\n9\n10"_s, 0, 30000,
                  u"- 3\n- 4\n+ X\n+ Y\n"_s},
        RenderRow{"ContextZeroOneUnchangedRowBetweenIsAGap", tenLines, u"1\n2\nX\n4\nY\n6\n7\n8\n9\n10"_s, 0,
                  30000, u"- 3\n+ X\n…\n- 5\n+ Y\n"_s},
        RenderRow{"ContextOneJoinsNearbyChanges", tenLines, u"1\n2\nX\n4\nY\n6\n7\n8\n9\n10"_s, 1, 30000,
                  u"  2\n- 3\n+ X\n  4\n- 5\n+ Y\n  6\n"_s},
        RenderRow{"ContextTwoAtTheEdges", tenLines, u"X\n2\n3\n4\n5\n6\n7\n8\n9\nY"_s, 2, 30000,
                  u"- 1\n+ X\n  2\n  3\n…\n  8\n  9\n- 10\n+ Y\n"_s},
        RenderRow{"FirstLineAlreadyPastTheLimit", u"short"_s, u"a much longer line"_s, 2, 5,
                  u"- short\n… (diff cut short)\n"_s},
        RenderRow{"CutAfterTheRowThatPassesTheLimit", u"a\nb\nc\nd"_s, u"A\nB\nC\nD"_s, 0, 9,
                  u"- a\n- b\n- c\n… (diff cut short)\n"_s},
        RenderRow{"GapLineAlwaysFollowedByItsRow", tenLines, u"X\n2\n3\n4\n5\n6\n7\n8\n9\nY"_s, 0, 9,
                  u"- 1\n+ X\n…\n- 10\n… (diff cut short)\n"_s},
        RenderRow{"LimitCountsCharactersNotCodeUnits", u"x"_s, u"👍🏽👍🏽👍🏽"_s, 2, 10,
                  u"- x\n+ 👍🏽👍🏽👍🏽\n"_s},
        RenderRow{"CrLfLinesKeepTheirCarriageReturn", u"a\r\nb\r\n"_s, u"a\r\nc\r\n"_s, 2, 30000,
                  u"  a\r\n- b\r\n+ c\r\n  \n"_s}),
    [](const testing::TestParamInfo<RenderRow> &info) { return std::string(info.param.name); });

// The length of a longest common subsequence, by the textbook table.
int lcsLength(const std::vector<int> &a, const std::vector<int> &b)
{
    // t[i][j] is the answer for the first i values of a and the first j of b; row and column 0
    // stand for an empty side and stay 0.
    std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
    return t[a.size()][b.size()];
}

// The kept lines of both sides, in order, must be the same sequence.
void expectValid(const std::vector<int> &a, const std::vector<int> &b, const LineChanges &changes)
{
    // Needs one flag per line on each side. Script length is not judged here, as removing and
    // inserting everything would also pass.
    std::vector<int> keptA, keptB;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!changes.removed[i])
            keptA.push_back(a[i]);
    }
    for (size_t i = 0; i < b.size(); ++i) {
        if (!changes.inserted[i])
            keptB.push_back(b[i]);
    }
    EXPECT_EQ(keptA, keptB);
}

std::vector<int> randomLines(QRandomGenerator &random, int count, int alphabet)
{
    std::vector<int> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(int(random.bounded(alphabet)));
    return lines;
}

TEST(EditScript, RandomPairsGetAValidShortestScript)
{
    QRandomGenerator random(1234);
    for (int round = 0; round < 400; ++round) {
        const int alphabet = 2 + int(random.bounded(8));
        const std::vector<int> a = randomLines(random, int(random.bounded(40)), alphabet);
        std::vector<int> b = a;
        // Edit a copy so that most pairs share long runs, as real versions of a file do.
        const int edits = int(random.bounded(12));
        for (int e = 0; e < edits; ++e) {
            // An empty b can still take an insertion at 0, while the erase and replace cases skip
            // it. Values drawn up to alphabet + 2 can be ones that a never holds.
            const int at = b.empty() ? 0 : int(random.bounded(int(b.size())));
            switch (random.bounded(3)) {
            case 0:
                b.insert(b.begin() + at, int(random.bounded(alphabet + 3)));
                break;
            case 1:
                if (!b.empty())
                    b.erase(b.begin() + at);
                break;
            default:
                if (!b.empty())
                    b[size_t(at)] = int(random.bounded(alphabet + 3));
            }
        }
        SCOPED_TRACE(round);
        const LineChanges changes = EditScript::compare(a, b);
        expectValid(a, b, changes);
        // Lines outside a longest common subsequence are the fewest that can change. For 1 2 3
        // against 1 3 4 it has length 2, so 3 + 3 - 4 = 2: remove 2, insert 4.
        EXPECT_EQ(changes.removedCount() + changes.insertedCount(),
                  qsizetype(a.size() + b.size()) - 2 * lcsLength(a, b));
    }
}

TEST(EditScript, ShuffledLinesStayValidAndBounded)
{
    // Every line shared but in another order: the search budget runs out and splits where it got to.
    std::vector<int> a(60'000);
    // Each value occurs three times. At this size the table of lcsLength would need over 3.6
    // billion cells, so validity alone is checked.
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = int(i % 20'000);
    std::vector<int> b = a;
    std::shuffle(b.begin(), b.end(), std::mt19937(7));
    const LineChanges changes = EditScript::compare(a, b);
    expectValid(a, b, changes);
}

TEST(LineDiff, ChangesCountsRemovedAndInsertedLines)
{
    const LineChanges changes = LineDiff::changes(u"a\nb\nc\n"_s, u"a\nB\nc\nd\n"_s);
    EXPECT_EQ(changes.removedCount(), 1);
    EXPECT_EQ(changes.insertedCount(), 2);
    // An empty text is one empty line, not none, so a diff from nothing removes that line first.
    EXPECT_EQ(LineDiff::lines(QString()).size(), 1);
    EXPECT_EQ(LineDiff::lines(u"a\n"_s).size(), 2);
}

TEST(LineDiff, LargeFilesWithFewChangesDiffToTheChangesAlone)
{
    QString before;
    QString after;
    for (int i = 0; i < 40'000; ++i) {
        const QString line = u"line number %1 of a long file with some text on it\n"_s.arg(i);
        before += line;
        after += i % 10'000 == 5 ? u"changed\n"_s : line;
    }
    const QString diff = LineDiff::render(before, after, 0, 100'000);
    // A removed row that opens the diff has no line feed before it, so the count misses it and
    // startsWith adds it.
    EXPECT_EQ(diff.count(u"\n- "_s) + (diff.startsWith(u"- "_s) ? 1 : 0), 4);
    EXPECT_EQ(diff.count(u"+ changed\n"_s), 4);
    EXPECT_EQ(diff.count(u"…\n"_s), 3);
}
} // namespace
