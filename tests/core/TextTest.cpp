/*
 * Checks that counting, cutting and boundary search work on user-perceived characters instead of
 * UTF-16 units. Short samples have their results written out. The later tests take graphemeEnds or
 * graphemes, which scan the whole text, as the reference for the functions that look at a part of
 * it.
 */
#include "core/Text.h"

#include <gtest/gtest.h>

namespace {
// "e" + combining acute, a family emoji joined with ZWJ, a flag, a thumbs-up with skin tone.
const QString accent = QStringLiteral("e\u0301");
// Sizes in UTF-16 units matter below: accent has 2, family 8 (three pairs and two joiners), flag 4
// and thumbs 4, each being one character.
const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
} // namespace

TEST(Text, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(text::graphemeCount(QString()), 0);
    EXPECT_EQ(text::graphemeCount(QStringLiteral("abc")), 3);
    EXPECT_EQ(text::graphemeCount(accent), 1);
    EXPECT_EQ(text::graphemeCount(family + flag + thumbs), 3);
    EXPECT_EQ(text::graphemeCount(QStringLiteral("\r\n")), 1);
    // Two flags in a row, and a flag right after an emoji, stay whole.
    EXPECT_EQ(text::graphemeCount(flag + flag + flag), 3);
    EXPECT_EQ(text::graphemes(family + flag), (QStringList{family, flag}));
}

TEST(Text, CutsOnlyBetweenCharacters)
{
    // Four characters in 12 units. Counts beyond the end return the whole text, and 0 returns an
    // empty one.
    const QString mixed = QStringLiteral("a") + accent + family + QStringLiteral("z");
    EXPECT_EQ(text::graphemePrefix(mixed, 0), QString());
    EXPECT_EQ(text::graphemePrefix(mixed, 2), QStringLiteral("a") + accent);
    EXPECT_EQ(text::graphemePrefix(mixed, 3), QStringLiteral("a") + accent + family);
    EXPECT_EQ(text::graphemePrefix(mixed, 99), mixed);
    EXPECT_EQ(text::graphemeSuffix(mixed, 2), family + QStringLiteral("z"));
    EXPECT_EQ(text::graphemeSuffix(mixed, 0), QString());
    EXPECT_EQ(text::graphemeSuffix(mixed, 99), mixed);
    EXPECT_EQ(text::graphemes(mixed), (QStringList{QStringLiteral("a"), accent, family, QStringLiteral("z")}));
}

TEST(Text, TruncatesWithEllipsisOnlyWhenCut)
{
    const QString ellipsis = QStringLiteral("\u2026");
    EXPECT_EQ(text::truncated(QStringLiteral("abc"), 3, ellipsis), QStringLiteral("abc"));
    EXPECT_EQ(text::truncated(QStringLiteral("abcd"), 3, ellipsis), QStringLiteral("abc") + ellipsis);
    // The limit counts characters, so one thumbs-up of 4 units survives whole, and the ellipsis
    // comes on top of the limit.
    EXPECT_EQ(text::truncated(thumbs + thumbs, 1, ellipsis), thumbs + ellipsis);
}

TEST(Text, FindsCharacterBoundaries)
{
    // The parts measure 1, 2, 8, 4, 4, 2 and 1 units, so the ends are 1, 3, 11, 15, 19, 21 and 22.
    const QString mixed = QStringLiteral("a") + accent + family + flag + flag + QStringLiteral("\r\nz");
    const auto ends = text::graphemeEnds(mixed);
    std::vector<qsizetype> expected;
    qsizetype at = 0;
    const QString parts[] = {QStringLiteral("a"), accent, family, flag, flag, QStringLiteral("\r\n"), QStringLiteral("z")};
    for (const QString &part : parts)
        expected.push_back(at += part.size());
    EXPECT_EQ(ends, expected);
    for (qsizetype position = 0; position <= mixed.size(); ++position) {
        SCOPED_TRACE(position);
        // Position 0 is a boundary although graphemeEnds does not list it.
        const bool atEnd = position == 0 || std::find(ends.begin(), ends.end(), position) != ends.end();
        EXPECT_EQ(text::isGraphemeBoundary(mixed, position), atEnd);
    }
}

// The last character end before a cut, read near the cut only, is the one the whole scan finds.
TEST(Text, TheBoundaryBeforeACutIsTheWholeScansOne)
{
    // One character of 301 units, so a search backwards from inside it has a long way to go.
    const QString marks = QStringLiteral("e") + QString(300, QChar(0x0301));
    const QString texts[] = {
        QStringLiteral("a") + accent + family + flag + flag + QStringLiteral("\r\nz"),
        QStringLiteral("ab") + flag + flag + flag + QStringLiteral("c") + thumbs + QStringLiteral("\u00a9\u200d\u00a9"),
        QStringLiteral("xy") + marks + QStringLiteral("z") + marks,
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto ends = text::graphemeEnds(text);
        // Starts and stops one step outside the text to cover positions out of range.
        for (qsizetype position = -1; position <= text.size() + 1; ++position) {
            SCOPED_TRACE(position);
            // The first end past the position, then one step back: in the first text position 5
            // finds 11 and steps back to 3. With nothing before it the answer is 0.
            const auto after = std::upper_bound(ends.begin(), ends.end(), position);
            const qsizetype expected = after == ends.begin() ? 0 : *std::prev(after);
            EXPECT_EQ(text::graphemeBoundaryAtOrBefore(text, position), expected);
        }
    }
}

// Prefixes and cuts look only at the start of a long text; characters that straddle where that
// look stops still come out whole.
TEST(Text, CutsOfLongTextsMatchTheWholeScan)
{
    const QString ellipsis = QStringLiteral("\u2026");
    const QString pieces[] = {accent, family, flag, thumbs, QStringLiteral("\r\n"), QStringLiteral("b")};
    QString longText = QString(250, u'a');
    // 250 letters and 400 pieces make 650 characters, so the counts below fall before, at and
    // after the change from letters to longer characters, and 649 leaves out just the last one.
    for (int i = 0; i < 400; ++i)
        longText += pieces[i % 6];
    const QStringList all = text::graphemes(longText);
    for (const qsizetype count : {1, 63, 64, 250, 251, 252, 300, 500, 650, 649}) {
        SCOPED_TRACE(count);
        const QString expected = QStringList(all.mid(0, count)).join(QString());
        EXPECT_EQ(text::graphemePrefix(longText, count), expected);
        EXPECT_EQ(text::truncated(longText, count, ellipsis), count >= all.size() ? longText : expected + ellipsis);
    }
    EXPECT_EQ(text::graphemePrefix(longText, all.size()), longText);
    EXPECT_EQ(text::truncated(longText, all.size(), ellipsis), longText);
}
