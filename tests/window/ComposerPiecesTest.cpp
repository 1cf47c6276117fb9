#include "window/ComposerPieces.h"

#include "rendering/TextPieces.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The longest block of the document, in characters.
int longestBlockOf(const QTextDocument &document)
{
    int longest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    return longest;
}

// A line of `size` characters: words, or `*a` runs without a blank.
QString longLine(qsizetype size, bool words)
{
    const QString run = words ? u"minified words "_s : u"*a"_s;
    return run.repeated(size / run.size() + 1).left(size);
}

} // namespace

TEST(ComposerPieces, ALongLineIsHeldInBoundedBlocksAndReadBackAsPut)
{
    const struct {
        const char *name;
        QString text;
        // What is read back, where the document makes line feeds of other line breaks.
        QString read = {};
    } cases[] = {
        {"two megabytes of words on one line", longLine(2 * 1024 * 1024, true)},
        {"one line of `*a` runs", longLine(300000, false)},
        {"long lines between short ones", u"first\n"_s + longLine(20000, true) + u"\n\nmiddle\n"_s + longLine(13000, false)
                                              + u"\nlast\n"_s},
        {"short lines only", u"one\ntwo\n\nthree"_s},
        {"nothing", QString()},
        {"other line breaks around a long line", u"dos\r\nmac\rpara\u2029"_s + longLine(20000, true) + u"\r\nend"_s,
         u"dos\nmac\npara\n"_s + longLine(20000, true) + u"\nend"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        ComposerPieces pieces(document);
        pieces.setText(c.text);
        EXPECT_EQ(pieces.text(), c.read.isNull() ? c.text : c.read);
        EXPECT_LE(longestBlockOf(document), TextPieces::textCharacters);
        EXPECT_EQ(pieces.isCut(), ComposerPieces::hasLongLine(c.text));
        EXPECT_EQ(document.isUndoRedoEnabled(), !pieces.isCut());
        // Each place in the text has its place in the document, with the same character there,
        // and back.
        const QString &read = pieces.text();
        for (qsizetype at = 0; at <= read.size(); at += std::max<qsizetype>(1, read.size() / 997)) {
            const int placed = pieces.documentPosition(at);
            ASSERT_EQ(pieces.textPosition(placed), at);
            if (at < read.size()) {
                const QChar shown = read.at(at) == u'\n' ? QChar(QChar::ParagraphSeparator) : read.at(at);
                ASSERT_EQ(document.characterAt(placed), shown) << "at " << at;
            }
        }
        EXPECT_EQ(pieces.documentPosition(read.size()), document.characterCount() - 1);
    }
}

// Edits anywhere, as the field makes them (typing, deleting a selection across pieces and lines,
// pasting), change the text read back exactly as they change the text they were made in; blocks
// that grow too long are cut again once the edit is over.
TEST(ComposerPieces, EditsAnywhereChangeTheTextAsTheyChangeItsPieces)
{
    QTextDocument document;
    ComposerPieces pieces(document);
    QString expected = u"Before:\n"_s + longLine(40000, true) + u"\nbetween\n"_s + longLine(30000, false);
    pieces.setText(expected);
    ASSERT_TRUE(pieces.isCut());

    QRandomGenerator random(101);
    const QString inserts[] = {u"x"_s, u"\n"_s, u"typed words "_s, u"two\nlines"_s, longLine(9000, false)};
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const int end = document.characterCount() - 1;
        const int a = int(random.bounded(end + 1));
        // Mostly a caret or a short selection, now and then a long one.
        const int b = std::min(end, a + int(random.bounded(step % 10 == 0 ? 8000 : 3)));
        const QString text = inserts[random.bounded(int(std::size(inserts)))];
        const qsizetype realA = pieces.text(0, a).size();
        const qsizetype realB = realA + pieces.text(a, b).size();
        QTextCursor cursor(&document);
        cursor.setPosition(a);
        cursor.setPosition(b, QTextCursor::KeepAnchor);
        // Long text comes in through the pieces, as a paste does; the rest as the field types it.
        if (ComposerPieces::hasLongLine(text)) {
            pieces.insert(cursor, text);
        } else {
            cursor.removeSelectedText();
            cursor.insertText(text);
        }
        expected = expected.left(realA) + text + expected.mid(realB);
        ASSERT_EQ(pieces.text(), expected);
        // The blocks are cut again after the edit, as the event loop turns.
        ASSERT_TRUE(testsupport::waitUntil([&] { return longestBlockOf(document) <= ComposerPieces::longestBlock; }));
        ASSERT_EQ(pieces.text(), expected);
    }
}

// A text long enough that each change is written into the memory of the text before it: the text
// read back follows every edit, and a text read before an edit, as the view model keeps it, stays
// what it was, whether it is let go at the next edit or kept for long.
TEST(ComposerPieces, TextReadBeforeAnEditStaysAsItWas)
{
    QTextDocument document;
    ComposerPieces pieces(document);
    QString expected = longLine(ComposerPieces::keepsSpareFrom + 1000, true);
    pieces.setText(expected);
    QString last = pieces.text();
    QString lastExpected = expected;
    QList<std::pair<QString, QString>> keptLong;
    QRandomGenerator random(7);
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(step);
        // Typed at the end, and anywhere, now and then over a short selection.
        const int end = document.characterCount() - 1;
        const int a = step % 2 ? end : int(random.bounded(end + 1));
        const int b = std::min(end, a + int(random.bounded(3)));
        const qsizetype realA = pieces.text(0, a).size();
        const qsizetype realB = realA + pieces.text(a, b).size();
        QTextCursor cursor(&document);
        cursor.setPosition(a);
        cursor.setPosition(b, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.insertText(u"x"_s);
        expected = expected.left(realA) + u"x"_s + expected.mid(realB);
        ASSERT_EQ(pieces.text(), expected);
        ASSERT_EQ(last, lastExpected);
        if (step % 8 == 0)
            keptLong.append({last, lastExpected});
        last = pieces.text();
        lastExpected = expected;
        // The window's event loop turns between keys.
        QCoreApplication::processEvents();
    }
    for (const auto &[read, was] : std::as_const(keptLong))
        EXPECT_EQ(read, was);
}

// A block made long by typing into it is cut again at a blank, and the text stays.
TEST(ComposerPieces, ABlockTypedLongIsCutAgain)
{
    QTextDocument document;
    ComposerPieces pieces(document);
    const QString start = longLine(ComposerPieces::longestBlock - 2, true);
    document.setPlainText(start);
    EXPECT_FALSE(pieces.isCut());
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(u"abc"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pieces.isCut(); }));
    EXPECT_EQ(pieces.text(), start + u"abc"_s);
    EXPECT_LE(longestBlockOf(document), TextPieces::textCharacters);
    EXPECT_TRUE(document.begin().text().endsWith(u' '));
    EXPECT_FALSE(document.isUndoRedoEnabled());

    // Set anew without a long line, it has no pieces and its undo back.
    document.setPlainText(u"short"_s);
    EXPECT_FALSE(pieces.isCut());
    EXPECT_EQ(pieces.text(), u"short"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return document.isUndoRedoEnabled(); }));
}
