/*
 * Pins the file names, branch names, transcript turns and reply lines that ExportReplies builds
 * when a chat is exported or branched. The table tests name their rows, and SCOPED_TRACE adds that
 * name to a failure, so one loop can serve unrelated cases. The file name test changes the time
 * zone of the whole process and has to bring the C library back in step before another test runs.
 */
#include "commands/ExportReplies.h"

#include "code/ScopedEnv.h"
#include "platform/HomeFolder.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {

TEST(ExportReplies, SlugsKeepSixPiecesOfLettersAndDigits)
{
    struct Row {
        const char *name;
        QString title;
        QString slug;
    };
    // Anything but a letter or a decimal digit ends a piece, and a run of such characters gives
    // one hyphen: "Fix, Login!" becomes "fix-login". Digits of other scripts count, while a
    // superscript two splits the word. With no piece left the slug falls back to "chat", so a file
    // name never has an empty middle. U+1D400 takes two QChars, so a test made on single QChars
    // would lose it.
    const QList<Row> rows{
        {"two words, punctuation and an emoji", u"Fix, Login! \U0001F525"_s, u"fix-login"_s},
        {"eight words keep six", u"one two three four five six seven eight"_s, u"one-two-three-four-five-six"_s},
        {"punctuation only", u"?! … — ..."_s, u"chat"_s},
        {"empty", QString(), u"chat"_s},
        {"letters and digits of other scripts", u"Größe 2026: Ελλάδα٣"_s, u"größe-2026-ελλάδα٣"_s},
        {"a letter outside the basic plane stays whole", u"note \U0001D400x"_s, u"note-\U0001D400x"_s},
        {"a number sign that is not a digit splits", u"v²final"_s, u"v-final"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExportReplies::slug(row.title), row.slug);
    }
}

TEST(ExportReplies, TheFileNameCarriesTheLocalDay)
{
    struct Row {
        const char *name;
        const char *zone;
        QDateTime now;
        QString file;
    };
    // POSIX zone strings count hours west of UTC, so "JST-9" is nine hours ahead and "EST5" five
    // behind. 15:30 UTC on 4 March is 00:30 on the 5th in the first zone; 02:00 UTC on 5 March is
    // 21:00 on the 4th in the second.
    const QList<Row> rows{
        {"just after midnight ahead of UTC", "JST-9", QDateTime(QDate(2026, 3, 4), QTime(15, 30), Qt::UTC),
         u"vantry-fix-login-2026-03-05.md"_s},
        {"late evening behind UTC", "EST5", QDateTime(QDate(2026, 3, 5), QTime(2, 0), Qt::UTC),
         u"vantry-fix-login-2026-03-04.md"_s},
        {"in UTC", "UTC0", QDateTime(QDate(2026, 12, 31), QTime(23, 59), Qt::UTC),
         u"vantry-fix-login-2026-12-31.md"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv zone("TZ", row.zone);
        // The C library may keep the zone it parsed earlier, so a changed TZ counts for sure only
        // after this call.
        tzset();
        EXPECT_EQ(ExportReplies::defaultFileName(u"Fix login"_s, row.now), row.file);
    }
    // By now the last row's ScopedEnv is destroyed, so this reads the TZ that later tests will run
    // under.
    tzset();
}

TEST(ExportReplies, BranchNamesAreCutToEightyCharacters)
{
    const QString hundred = QString(99, u'a') + u"b"_s;
    EXPECT_EQ(ExportReplies::branchName(hundred, u"Fix login"_s), QString(80, u'a'));
    EXPECT_EQ(ExportReplies::branchName(QString(), u"Fix login"_s), u"Fix login (branch)"_s);
    // Characters as the user sees them: a flag is one.
    const QString flags = QString(79, u'x') + u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"_s;
    // The name has 79 letters and two flags, 81 visible characters, so only the second flag goes.
    // The result is still 83 QChars long, because a flag is two code points of two QChars each;
    // cutting at 80 QChars would split the first flag.
    EXPECT_EQ(ExportReplies::branchName(flags, u"t"_s), QString(79, u'x') + u"\U0001F1E9\U0001F1EA"_s);
}

TEST(ExportReplies, TheTranscriptShowsSentTurnsOnly)
{
    ChatMessage asked(MessageRole::User, u"Why?"_s);
    ChatMessage echo(MessageRole::User, u"/export"_s);
    echo.isLocal = true;
    ChatMessage note(MessageRole::Assistant, u"Saved."_s);
    note.isLocal = true;
    ChatMessage empty(MessageRole::Assistant, QString());
    ChatMessage answered(MessageRole::Assistant, u"Because."_s);
    answered.respondingModel = AIModel::GptOSS120B;
    ChatMessage plain(MessageRole::Assistant, u"Also."_s);

    // Local messages are dropped for both roles, and so is the assistant message without text.
    // That leaves asked, answered and plain, in the order given.
    const QList<TranscriptMarkdown::Turn> turns =
        ExportReplies::transcriptTurns({asked, echo, note, empty, answered, plain});
    // Fatal on purpose: the at() calls below need three turns.
    ASSERT_EQ(turns.size(), 3);
    EXPECT_EQ(turns.at(0).role, u"user"_s);
    EXPECT_EQ(turns.at(0).content, u"Why?"_s);
    EXPECT_EQ(turns.at(1).role, u"assistant"_s);
    EXPECT_EQ(turns.at(1).model, rawValue(AIModel(AIModel::GptOSS120B)));
    EXPECT_EQ(turns.at(2).model, std::nullopt);
}

TEST(ExportReplies, ExactTexts)
{
    struct Row {
        const char *name;
        QString text;
        QString expected;
    };
    const QString home = HomeFolder::real();
    // "Saved beside home" guards the prefix test: home followed by "x" starts with the same
    // characters but is another folder, so the path must stay in full instead of turning into
    // "~x/chat.md".
    const QList<Row> rows{
        {"nothing to export", ExportReplies::nothingToExport(), u"Nothing to export yet."_s},
        {"nothing to branch", ExportReplies::nothingToBranch(), u"Nothing to branch yet: send a message first."_s},
        {"nothing to branch in a terminal chat", ExportReplies::nothingToBranchInTerminal(),
         u"Nothing to branch yet."_s},
        {"saved inside home", ExportReplies::savedTo(home + u"/p/chat.md"_s), u"Saved to ~/p/chat.md."_s},
        {"saved beside home", ExportReplies::savedTo(home + u"x/chat.md"_s), u"Saved to "_s + home + u"x/chat.md."_s},
        {"not saved", ExportReplies::couldNotSave(u"Could not write a.md: Permission denied."_s),
         u"It couldn't be saved: Could not write a.md: Permission denied."_s},
        {"branch not saved", ExportReplies::branchNotSaved(u"No access."_s),
         u"The branch couldn't be saved: No access."_s},
        {"branch note", ExportReplies::branchNote(u"Fix login"_s, u"Fix login (branch)"_s),
         u"Branched from \u201CFix login\u201D into \u201CFix login (branch)\u201D. The original is unchanged; "
         "/resume goes back to it."_s},
        {"folder line without a folder", ExportReplies::folderText(QString()), u"Vantry Code"_s},
        {"folder line inside home", ExportReplies::folderText(home + u"/code"_s), u"~/code"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, row.expected);
    }
}

} // namespace
