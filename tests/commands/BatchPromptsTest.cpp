/*
 * Follows a prompt file from raw bytes to decoded text, then to a list of prompts, and finally to
 * the sentences shown around a batch run. Decoding deals with a file that was read only in part,
 * so the parser never meets half a line. The last test also changes the process-wide default
 * locale and puts it back.
 */
#include "commands/BatchPrompts.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(BatchPrompts, ParsesOnePromptPerLine)
{
    struct Row {
        const char *name;
        QString text;
        QStringList prompts;
    };
    // Trimming comes before the # check: "   # later" is skipped, while "fix issue #12" does not
    // begin with # and stays whole.
    const QList<Row> rows{
        {"blank and remark lines only", u"\n   \n# setup\n\t\n#x"_s, {}},
        {"a remark after spaces is skipped", u"   # later\nrun tests"_s, {u"run tests"_s}},
        {"spaces and tabs around a prompt go", u" \t fix the build \t\n"_s, {u"fix the build"_s}},
        {"order is kept; inner blanks stay", u"b  c\na\n"_s, {u"b  c"_s, u"a"_s}},
        {"a hash inside a prompt stays", u"fix issue #12"_s, {u"fix issue #12"_s}},
        {"no final newline", u"one"_s, {u"one"_s}},
        {"Windows line ends", u"one\r\n\r\n  \r\n# note\r\ntwo \r\n"_s, {u"one"_s, u"two"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BatchPrompts::parse(row.text), row.prompts);
    }
}

TEST(BatchPrompts, ACutFileDropsItsPartialLastLine)
{
    // "é" is two bytes: the cut falls inside it.
    const QByteArray bytes = "first\nsecond\nthird \xC3";
    // The second argument is the whole file's size. Here 20 bytes of 300000 count as a cut, so the
    // text stops before the last line break and the broken character is dropped instead of failing
    // the decode.
    EXPECT_EQ(BatchPrompts::textOf(bytes, 300000), u"first\nsecond"_s);
    EXPECT_EQ(BatchPrompts::textOf("first\nsecond\n", 300000), u"first\nsecond"_s);
    // Nine bytes of nine: nothing was cut, so the unfinished last line stays.
    EXPECT_EQ(BatchPrompts::textOf("all of it", 9), u"all of it"_s);
    EXPECT_EQ(BatchPrompts::textOf("no break at all", 300000), QString());
    // Bytes that are not UTF-8 give no value, which differs from the empty string above.
    EXPECT_EQ(BatchPrompts::textOf("\xFF\xFE bad", 7), std::nullopt);
    // A byte-order mark goes; the same character further on is text.
    EXPECT_EQ(BatchPrompts::textOf("\xEF\xBB\xBF# a\nb\xEF\xBB\xBF", 11), u"# a\nb\uFEFF"_s);
}

TEST(BatchPrompts, ExactTexts)
{
    // The rows build their strings at once, so the locale must be set first; 1001 becomes 1,001
    // only in the finished sentence.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Row {
        const char *name;
        QString text;
        QString expected;
    };
    const QList<Row> rows{
        {"panel button", BatchPrompts::panelButton(), u"Run Batch"_s},
        {"panel message", BatchPrompts::panelMessage(),
         u"Choose a file of prompts: one per line. Blank lines and lines starting with # are skipped."_s},
        {"shown line", BatchPrompts::shown(u"prompts.txt"_s), u"/batch prompts.txt"_s},
        {"no prompts", BatchPrompts::noPrompts(u"todo.txt"_s), u"todo.txt has no prompts in it."_s},
        {"counter of one", BatchPrompts::counter(1, 1), u"Batch 1 of 1"_s},
        {"counter without grouping", BatchPrompts::counter(1001, 1001), u"Batch 1001 of 1001"_s},
        {"finished one", BatchPrompts::finished(1), u"Batch finished: 1 prompt."_s},
        {"finished two", BatchPrompts::finished(2), u"Batch finished: 2 prompts."_s},
        {"finished grouped", BatchPrompts::finished(1001), u"Batch finished: 1,001 prompts."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, row.expected);
    }
    // EXPECT failures do not leave the test, so this reset is still reached after a wrong row.
    QLocale::setDefault(QLocale::c());
}

} // namespace
