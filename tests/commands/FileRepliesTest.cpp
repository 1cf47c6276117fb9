/*
 * Pins the Markdown replies that FileReplies builds for reading a file, listing a folder and
 * searching text. The expected values spell out the spacing, the fences and the singular or plural
 * words, since the reply is shown as it stands. Small helpers build the fenced block and long
 * inputs. One test switches the process-wide default locale to get grouped thousands and sets the
 * C locale before it ends.
 */
#include "commands/FileReplies.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The closing fence has no line feed after it, so a row that expects a tail must bring its own
// blank line.
QString fence(const QString &body)
{
    return u"```text\n"_s + body + u"\n```"_s;
}

// n lines "line 1" ... "line n" joined by line feeds.
QString lines(int count, bool finalNewline)
{
    // With finalNewline the text splits into count + 1 lines, the last one empty: lines(1000,
    // true) is numbered up to 1,001.
    QStringList all;
    for (int i = 1; i <= count; ++i)
        all.append(u"line %1"_s.arg(i));
    return all.join(u'\n') + (finalNewline ? u"\n"_s : QString());
}

TEST(FileReplies, ReadNumbersLinesToOneWidth)
{
    struct Row {
        const char *name;
        QString text;
        // The first and the last numbered line shown, and the tail after the block.
        QString first;
        QString last;
        QString tail;
    };
    const QList<Row> rows{
        {"two lines and a final newline give a third, empty line", u"a\nb\n"_s, u"1 \u2502 a"_s, u"3 \u2502 "_s,
         QString()},
        {"1,001 lines: width 4, 701 more", lines(1000, true), u"   1 \u2502 line 1"_s, u" 300 \u2502 line 300"_s,
         u"\n\n\u2026 701 more lines"_s},
        {"301 lines: one more line, singular", lines(301, false), u"  1 \u2502 line 1"_s, u"300 \u2502 line 300"_s,
         u"\n\n\u2026 1 more line"_s},
        {"tabs show as four spaces", u"\tif x:\n\t\treturn"_s, u"1 \u2502     if x:"_s, u"2 \u2502         return"_s,
         QString()},
        {"an empty file is one empty line", QString(), u"1 \u2502 "_s, u"1 \u2502 "_s, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString reply = FileReplies::numbered(u"src/a.txt"_s, row.text);
        // The first numbered line is followed by another line or, for the empty file, directly by
        // the closing fence.
        ASSERT_TRUE(reply.startsWith(u"**src/a.txt**\n\n```text\n"_s + row.first + u'\n')
                    || reply.startsWith(u"**src/a.txt**\n\n```text\n"_s + row.first + u"\n```"_s));
        // The leading line feed makes row.last match from the start of its line, padding included.
        EXPECT_TRUE(reply.endsWith(u'\n' + row.last + u"\n```"_s + row.tail)) << reply.right(80).toStdString();
    }
}

TEST(FileReplies, ManyMoreLinesAreGroupedAsTheLocaleWrites)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 1,600 lines less the 300 shown leaves 1,300, the smallest kind of count that needs a
    // separator. A failed EXPECT doesn't leave the test, so the locale is still changed back
    // below.
    EXPECT_TRUE(FileReplies::numbered(u"big"_s, lines(1600, false)).endsWith(u"\u2026 1,300 more lines"_s));
    QLocale::setDefault(QLocale::c());
}

TEST(FileReplies, ExactTexts)
{
    struct Row {
        const char *name;
        QString text;
        QString expected;
    };
    // Holds 61 entries, 60 matches and the bracketed stop note. The reply must say 60, as the note
    // is shown in the block but not counted.
    const QStringList sixty = [] {
        QStringList found;
        for (int i = 1; i <= 60; ++i)
            found.append(u"a.txt:%1: TODO"_s.arg(i));
        found.append(u"[stopped at 60 matches]"_s);
        return found;
    }();
    // An empty list of matches gives "Nothing found.", while a list with only a note also counts 0
    // but keeps its block, so the user still learns what was skipped.
    const QList<Row> rows{
        {"no folder", FileReplies::chooseFolderFirst(),
         u"Choose a Voduzo folder first, from the + menu (Voduzo folder\u2026)."_s},
        {"read without a file", FileReplies::whichFile(), u"Which file? /read Sources/main.swift"_s},
        {"search without text", FileReplies::searchForWhat(), u"Search for what? /search TODO"_s},
        {"an empty folder", FileReplies::listing(u"~/p"_s, {}), u"**~/p**\n\n(empty)"_s},
        {"a folder", FileReplies::listing(u"~/p"_s, {u"a.txt"_s, u"src/"_s}), u"**~/p**\n\n"_s + fence(u"a.txt\nsrc/"_s)},
        {"a file", FileReplies::numbered(u"a"_s, u"x"_s), u"**a**\n\n"_s + fence(u"1 \u2502 x"_s)},
        {"no match", FileReplies::matches(u"TODO"_s, {}),
         u"**\u201CTODO\u201D** \u00B7 0 matches\n\nNothing found."_s},
        {"one match", FileReplies::matches(u"TODO"_s, {u"a.txt:3: // TODO"_s}),
         u"**\u201CTODO\u201D** \u00B7 1 match\n\n"_s + fence(u"a.txt:3: // TODO"_s)},
        {"sixty matches and the stop note", FileReplies::matches(u"TODO"_s, sixty),
         u"**\u201CTODO\u201D** \u00B7 60 matches\n\n"_s + fence(sixty.join(u'\n'))},
        {"a note alone counts nothing", FileReplies::matches(u"x"_s, {u"[skipped 2 files]"_s}),
         u"**\u201Cx\u201D** \u00B7 0 matches\n\n"_s + fence(u"[skipped 2 files]"_s)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, row.expected);
    }
}

} // namespace
