/*
 * Cuts long texts with TextPieces and puts them together again, to prove that no character is
 * lost, doubled or moved and that no piece exceeds its limits. Code and plain text go through one
 * shared loop, with the cutting function and its limits taken from a table; paragraphs given as
 * lists of lines, and Markdown tables, have tests of their own because their pieces come back in
 * other forms. Small inputs are checked for the opposite: they must stay whole.
 */
#include "rendering/TextPieces.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qt::StringLiterals;

namespace {

// The case owns its text and has to outlive the pieces, which are views into it.
struct CodePiecesCase {
    const char *name;
    QString text;
};

QString numberedLines(int count, const QString &line)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? u"\n"_s : QString()) + line.arg(i);
    return text;
}

// A whole line of the cut's length whose last character is the first half of a pair.
QString pairAtTheCut()
{
    // The first half of the pair lands at index codeCharacters - 1, the last place within the
    // bound, and the second half just past it. A cut at the bound would part them, so the piece
    // has to end one character short.
    return QString(TextPieces::codeCharacters - 1, u'a') + u"\U0001F600"_s + QString(50, u'b');
}

struct LinePiecesCase {
    const char *name;
    QStringList lines;
};

QStringList manyLines(int count, const QString &line)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(line.arg(i));
    return lines;
}

} // namespace

// The two ways of cutting at line feeds: code, and a user's plain text (cut after a blank).
struct FeedCut {
    const char *name;
    QList<QStringView> (*cut)(QStringView);
    // The most lines a piece may hold. A piece of n lines has n - 1 feeds in it, so feeds are
    // compared with "less than".
    qsizetype lines;
    qsizetype characters;
    bool atBlank;
};

TEST(TextPieces, CodeAndPlainTextAreCutIntoBoundedPiecesThatHoldEveryCharacter)
{
    const FeedCut cuts[] = {
        {"code", TextPieces::code, TextPieces::codeLines, TextPieces::codeCharacters, false},
        {"plain text", TextPieces::plain, TextPieces::textLines, TextPieces::textCharacters, true},
    };
    // The last case has a line of exactly the bound for each way of cutting, followed by a feed.
    // That feed has to fall between two pieces and not open the next one as an empty line.
    const CodePiecesCase cases[] = {
        {"short code", u"int main()\n{\n    return 0;\n}"_s},
        {"empty code", QString()},
        {"many short lines", numberedLines(1000, u"    const auto value%1 = compute(%1);"_s)},
        {"lines ending in a blank one", numberedLines(250, u"line %1"_s) + u"\n"_s},
        {"one line of 20,000 characters", QString(20000, u'x')},
        {"a long line among short ones", u"a\nb\n"_s + QString(13000, u'y') + u"\nc\nd"_s},
        {"a pair of surrogates at the cut", pairAtTheCut()},
        {"a megabyte of `*a` on one line", u"*a"_s.repeated(500000)},
        {"a long line of words", u"word "_s.repeated(4000)},
        {"lines as long as a piece", QString(TextPieces::codeCharacters, u'x') + u"\n"_s
                                         + QString(TextPieces::textCharacters, u'y') + u"\nz"_s},
    };
    for (const FeedCut &cut : cuts) {
        for (const CodePiecesCase &c : cases) {
            SCOPED_TRACE(std::string(cut.name) + ": " + c.name);
            const QList<QStringView> pieces = cut.cut(c.text);
            // Holds for empty text as well, which gives one empty piece.
            ASSERT_FALSE(pieces.isEmpty());
            // The pieces stand in the text in order; between two of them a line feed, or nothing
            // where a line longer than a piece goes on.
            QString whole;
            // Offset in the text just past the piece before, so the distance from here to the next
            // piece's start is what the cut left out.
            qsizetype at = 0;
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                const QStringView piece = pieces.at(i);
                // Pieces point into the text's own buffer, so subtracting pointers gives their
                // offset. The piece of an empty text need not point there, so its offset is set to
                // 0.
                const qsizetype start = c.text.isEmpty() ? 0 : piece.data() - c.text.constData();
                if (i > 0) {
                    // For "a\nb" cut after the "a", at is 1 and the next piece starts at 2: a gap
                    // of 1, the feed. A negative gap would be an overlap and a larger one lost
                    // text.
                    const qsizetype gap = start - at;
                    ASSERT_TRUE(gap == 0 || gap == 1) << "piece " << i;
                    if (gap == 1) {
                        EXPECT_EQ(c.text.at(at), u'\n');
                        whole += u'\n';
                    } else if (c.text.at(at) == u'\n') {
                        ADD_FAILURE() << "piece " << i << " starts with the feed that ends a line of the bound";
                    } else if (cut.atBlank && pieces.at(i - 1).endsWith(u' ')) {
                        // Cut after a blank, within half a piece of the bound.
                        EXPECT_GT(pieces.at(i - 1).size(), cut.characters / 2);
                    } else {
                        // Only a line that reaches the bound is cut (one short, to keep a pair
                        // whole), and where it could be cut after a blank, it is.
                        EXPECT_GE(pieces.at(i - 1).size(), cut.characters - 1);
                        if (cut.atBlank) {
                            EXPECT_FALSE(pieces.at(i - 1).last(cut.characters / 2).contains(u' ')) << "piece " << i;
                        }
                    }
                }
                EXPECT_LE(piece.size(), cut.characters);
                EXPECT_LT(piece.count(u'\n'), cut.lines);
                // A high surrogate at the end would leave its other half at the start of the next
                // piece, and neither could be drawn.
                EXPECT_FALSE(!piece.isEmpty() && piece.back().isHighSurrogate()) << "piece " << i;
                whole += piece;
                at = start + piece.size();
            }
            EXPECT_EQ(at, c.text.size());
            EXPECT_EQ(whole, c.text);
            // Text within both limits has to stay in one piece, so a needless cut fails too.
            if (c.text.size() <= cut.characters && c.text.count(u'\n') < cut.lines) {
                EXPECT_EQ(pieces.size(), 1);
            }
        }
    }
}

TEST(TextPieces, NativeTextIsCutIntoBoundedPiecesAfterBlanks)
{
    const LinePiecesCase cases[] = {
        {"a short paragraph", {u"One *line*"_s, u"and another"_s}},
        {"a megabyte of `*a `", {u"*a "_s.repeated(350000)}},
        {"many lines", manyLines(500, u"Line %1 of a paragraph that goes on for a while."_s)},
        {"a word without blanks", {QString(10000, u'w')}},
        {"a long line among short ones", {u"first"_s, u"word "_s.repeated(2000), u"last"_s}},
    };
    for (const LinePiecesCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QStringList> pieces = TextPieces::lines(c.lines);
        ASSERT_FALSE(pieces.isEmpty());
        // Every line comes back, whole or as parts one after another; a part a line goes on
        // after ends with a blank where its line has one within reach.
        QStringList parts;
        for (const QStringList &piece : pieces) {
            EXPECT_FALSE(piece.isEmpty());
            EXPECT_LE(piece.size(), TextPieces::textLines);
            // Joined without a separator: the limit counts the characters of the lines, not the
            // feeds between them.
            EXPECT_LE(piece.join(QString()).size(), TextPieces::textCharacters);
            parts.append(piece);
        }
        qsizetype part = 0;
        for (const QString &line : c.lines) {
            QString rebuilt;
            // These pieces are strings of their own, without offsets, so parts are taken until
            // they are as long as the line. A part that ran on into the next line would make the
            // result too long and fail the comparison.
            while (rebuilt.size() < line.size() && part < parts.size()) {
                const QString &next = parts.at(part++);
                rebuilt += next;
                if (rebuilt.size() < line.size() && line.contains(u' ')) {
                    EXPECT_TRUE(next.endsWith(u' ')) << qPrintable(next.right(20));
                }
            }
            // An empty line never enters the loop, yet has an empty part of its own, which must be
            // stepped over to keep the later lines matched.
            if (line.isEmpty() && part < parts.size())
                ++part;
            EXPECT_EQ(rebuilt, line);
        }
        // Parts left over would be text that no line accounts for.
        EXPECT_EQ(part, parts.size());
        if (c.lines.join(QString()).size() <= TextPieces::textCharacters) {
            EXPECT_EQ(pieces, QList<QStringList>{c.lines});
        }
    }
}

TEST(TextPieces, ALongTableIsCutIntoPagesThatEachHoldItsHeader)
{
    const QString head = u"| n | square |\n|---|---|"_s;
    const auto table = [&head](int rows, const QString &cell) {
        QString text = head;
        for (int i = 0; i < rows; ++i)
            text += u"\n| %1 | %2 |"_s.arg(i).arg(cell);
        return text;
    };
    const struct {
        const char *name;
        QString text;
        // Whether the text has to be split. If not, it must come back unchanged as the only page,
        // as must the 502 lines of display math, which are no table.
        bool cut;
    } cases[] = {
        {"a short table", table(20, u"x"_s), false},
        {"display math of many lines", u"$$\n"_s + numberedLines(500, u"x_%1 \\\\"_s) + u"\n$$"_s, false},
        {"30,000 rows", table(30000, u"$x^2$"_s), true},
        {"rows of long cells", table(300, QString(900, u'w')), true},
        {"a row longer than a page", table(3, QString(20000, u'w')), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList pages = TextPieces::table(c.text);
        if (!c.cut) {
            EXPECT_EQ(pages, QStringList{c.text});
            continue;
        }
        ASSERT_GT(pages.size(), 1);
        // Every body row comes back once, in order, each page a table under the same header.
        QStringList rows;
        for (const QString &page : pages) {
            // Fatal, because the slicing below relies on the header and its feed being there.
            ASSERT_TRUE(page.startsWith(head + u'\n')) << qPrintable(page.left(40));
            const QStringList body = page.sliced(head.size() + 1).split(u'\n');
            EXPECT_LE(body.size(), TextPieces::tableRows);
            // Rows are not split, so a single row may exceed the character limit, as the one of
            // 20,000 letters does. With two or more rows the limit holds.
            if (body.size() > 1) {
                EXPECT_LE(page.size() - head.size(), TextPieces::tableCharacters);
            }
            rows.append(body);
        }
        // The header once, then the rows of all pages: a row dropped, repeated or out of order
        // makes the texts differ.
        EXPECT_EQ(head + u'\n' + rows.join(u'\n'), c.text);
    }
}
