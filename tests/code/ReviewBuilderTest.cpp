/*
 * Checks the texts ReviewBuilder makes from a chat: a transcript of its messages, a listing of the
 * file changes its tasks made, and the HTML page taken out of a reply. Transcript and extraction
 * need plain input and use table rows, while the change listing prints dates and so runs in a
 * fixture that fixes time zone and locale. Both long texts have a size limit, and the tests fill
 * it exactly or overrun it to see what is kept and which note stands in for the rest.
 */
#include "code/ReviewBuilder.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {
ChatMessage message(MessageRole role, const QString &content)
{
    return ChatMessage(role, content);
}

TEST(ReviewBuilder, TranscriptLinesAndTheirNotes)
{
    // Both media names and two attachments are set on one message, which fixes the order of the
    // notes: video, image, then the photo count.
    ChatMessage withMedia = message(MessageRole::User, u"look"_s);
    withMedia.imageFilename = u"i.png"_s;
    withMedia.videoFilename = u"v.mp4"_s;
    withMedia.attachments = {u"a.jpg"_s, u"b.jpg"_s};
    ChatMessage answered = message(MessageRole::Assistant, u"done"_s);
    answered.respondingModel = AIModel(AIModel::GptOSS20B);

    // The 2,000 limit applies to the message content without its "USER: " prefix, and the mark for
    // a cut is added on top. An HTML block is replaced up to its closing fence, or up to the end
    // of the message if there is none.
    const struct {
        const char *name;
        ChatMessage message;
        QString line;
    } rows[] = {
        {"user", message(MessageRole::User, u"hi"_s), u"USER: hi"_s},
        {"assistant without model", message(MessageRole::Assistant, u"ok"_s), u"AI: ok"_s},
        {"assistant with model", answered, u"AI (ChatGPT oss 20b): done"_s},
        {"html app in capitals", message(MessageRole::User, u"before ```HTML\n<p>x</p>\n``` after"_s),
         u"USER: before [an HTML app] after"_s},
        {"two html apps", message(MessageRole::User, u"```html a ``` and ```html b ```!"_s),
         u"USER: [an HTML app] and [an HTML app]!"_s},
        {"unclosed html app", message(MessageRole::User, u"see ```html <p>never closed"_s),
         u"USER: see [an HTML app]"_s},
        {"2,000 characters stay", message(MessageRole::User, QString(2000, u'x')), u"USER: "_s + QString(2000, u'x')},
        {"2,001 characters are cut", message(MessageRole::User, QString(2001, u'x')),
         u"USER: "_s + QString(2000, u'x') + u" […]"_s},
        {"video, image, attachments", withMedia, u"USER: look [a video] [an image] [2 photo(s) attached]"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReviewBuilder::transcript({row.message}), row.line);
    }
    // A null QString equals an empty one, so this accepts either.
    EXPECT_EQ(ReviewBuilder::transcript({}), QString());
    EXPECT_EQ(ReviewBuilder::transcript({message(MessageRole::User, u"a"_s), message(MessageRole::Assistant, u"b"_s)}),
              u"USER: a\n\nAI: b"_s);
}

TEST(ReviewBuilder, TranscriptKeepsTheNewestFortyThousandCharacters)
{
    // Each line is "USER: " and 1,994 characters: 2,000 in all; twenty of them fill the bound.
    QList<ChatMessage> messages;
    // The letters run from a to y. The newest twenty messages have indices 5 to 24, so the first
    // one kept is made of f and the last of y.
    for (int i = 0; i < 25; ++i)
        messages.append(message(MessageRole::User, QString(1994, QChar(u'a' + i))));
    const QString transcript = ReviewBuilder::transcript(messages);
    const QStringList paragraphs = transcript.split(u"\n\n"_s);
    // Twenty kept lines and the note in front make 21. The blank lines between them don't count
    // towards the bound: they would add 19 × 2 = 38 characters and push out the twentieth line.
    ASSERT_EQ(paragraphs.size(), 21);
    EXPECT_EQ(paragraphs.first(), u"[earlier messages left out]"_s);
    EXPECT_EQ(paragraphs[1], u"USER: "_s + QString(1994, u'f'));
    EXPECT_EQ(paragraphs.last(), u"USER: "_s + QString(1994, u'y'));

    // One line too long stops the walk, even though older ones would fit.
    messages = {message(MessageRole::User, u"old"_s), message(MessageRole::User, QString(2000, u'x'))};
    // These 19 lines use 38,000 characters. The x line before them has 2,006 and would make
    // 40,006, so the walk from the newest message stops there; "USER: old" would still fit with
    // its 9 characters but is left out.
    for (int i = 0; i < 19; ++i)
        messages.append(message(MessageRole::User, QString(1994, u'z')));
    EXPECT_TRUE(ReviewBuilder::transcript(messages).startsWith(u"[earlier messages left out]\n\nUSER: zzz"_s));
}

class ReviewChanges : public testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so TZ is set before the date is
    // made and put back after it is gone.
    ScopedEnv timeZone{"TZ", QByteArray("UTC")};
    QTemporaryDir dir;
    // Resolves links in the temporary path, so that stored file paths and the folder they are
    // compared with have the same spelling. It must follow dir, which it reads.
    QString folder = QFileInfo(dir.path()).canonicalFilePath();
    QDateTime date = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);

    void SetUp() override
    {
        // Changing the variable alone doesn't update the C library's time zone state; tzset reads
        // it again.
        tzset();
        // Formatted dates depend on the default locale, which is shared by the whole process.
        // TearDown sets it back to the system's.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    TaskCheckpoint checkpoint(const QString &title, QList<TaskCheckpoint::FileChange> files, bool finished = true) const
    {
        TaskCheckpoint c;
        c.id = QUuid::createUuid();
        c.title = title;
        c.date = date;
        c.files = std::move(files);
        c.isFinished = finished;
        return c;
    }
};

TEST_F(ReviewChanges, ListsFinishedTasksWithPathsCountsDiffsAndNotes)
{
    // The text after the minutes is left open here. Further down, the expected listing takes its
    // dates from formatDate itself.
    EXPECT_TRUE(ReviewBuilder::formatDate(date).startsWith(u"Mar 1, 2026, 9:30"_s))
        << ReviewBuilder::formatDate(date).toStdString();
    TaskCheckpoint first = checkpoint(u"Fix it"_s, {{folder + u"/src/main.c"_s, u"a\nb\nc"_s, u"a\nX\nc"_s, false}});
    first.irreversible = {u"Ran an AppleScript on your computer"_s};
    first.undoneAt = date.addSecs(3600);
    // Placed between two finished tasks on purpose: it must be left out and must not use up a
    // number, so the third checkpoint becomes TASK 2.
    const TaskCheckpoint running = checkpoint(u"Running"_s, {{u"/x"_s, u"1"_s, u"2"_s, false}}, false);
    const TaskCheckpoint second = checkpoint(u"Same"_s, {{u"/elsewhere/notes.txt"_s, u"same\n"_s, u"same\n"_s, false}});

    const QString formatted = ReviewBuilder::formatDate(date);
    // Adjacent literals join into one, so the u prefix and the _s suffix cover the unprefixed
    // lines too. The counts use a real minus sign, the diff lines a plain hyphen. Replacing b with
    // X counts as one line added and one removed. A path outside the folder stays whole, and equal
    // contents still get a FILE line with zero counts.
    const QString expected = u"TASK 1: “Fix it” — "_s + formatted + u" — UNDONE with /undo on "_s
        + ReviewBuilder::formatDate(date.addSecs(3600)) + u"\n"
        "  FILE src/main.c (+1 −1)\n"
        "      a\n    - b\n    + X\n      c\n    \n"
        "  CANNOT BE UNDONE: Ran an AppleScript on your computer\n"
        "TASK 2: “Same” — "_s + formatted + u"\n"
        "  FILE /elsewhere/notes.txt (+0 −0)\n"
        "    (no changes)"_s;
    EXPECT_EQ(ReviewBuilder::changes({first, running, second}, folder), expected);

    // Without a folder every path is shown as stored.
    EXPECT_TRUE(ReviewBuilder::changes({first}, QString()).contains(u"  FILE "_s + folder + u"/src/main.c (+1 −1)"_s));
}

TEST_F(ReviewChanges, NothingFinishedSaysSo)
{
    const QString none = u"No files were changed in this chat."_s;
    EXPECT_EQ(ReviewBuilder::changes({}, folder), none);
    // A chat whose single task is still running reads the same as a chat without tasks.
    EXPECT_EQ(ReviewBuilder::changes({checkpoint(u"open"_s, {}, false)}, folder), none);
}

TEST_F(ReviewChanges, DiffBudgetIsSharedAndSpentFilesKeepTheirCounts)
{
    // Each file's diff is cut at 3,000 characters and a little past it; ten of them spend 30,000.
    QString before;
    QString after;
    // Every line differs, so each file counts +400 −400. The old text alone has 10 × 14 + 90 × 15
    // + 300 × 16 = 6,290 characters, well past the 3,000 limit for one diff.
    for (int i = 0; i < 400; ++i) {
        before += u"line %1 before\n"_s.arg(i);
        after += u"line %1 after\n"_s.arg(i);
    }
    QList<TaskCheckpoint::FileChange> files;
    for (int i = 0; i < 12; ++i)
        files.append({folder + u"/f%1.txt"_s.arg(i), before, after, false});
    const QString listing = ReviewBuilder::changes({checkpoint(u"big"_s, files)}, folder);
    // Ten of the twelve files use up the shared budget, which leaves two without a diff. The last
    // of them, f11, still shows its full counts, so the counts don't come from the shortened diff.
    EXPECT_EQ(listing.count(u"    … (diff cut short)"_s), 10);
    EXPECT_EQ(listing.count(u"    (diff left out: too many changes to include)"_s), 2);
    EXPECT_TRUE(listing.contains(u"  FILE f11.txt (+400 −400)\n    (diff left out: too many changes to include)"_s));
}

TEST(ReviewBuilder, ExtractHtml)
{
    // A fence decides the result once it is found: its content is trimmed, and an empty one gives
    // no page even if a page follows. Without a fence the page runs from its doctype or html tag
    // to the last closing tag after that, or untrimmed to the end of the reply. Tags match in
    // either case.
    const struct {
        const char *name;
        QString reply;
        std::optional<QString> page;
    } rows[] = {
        {"fenced", u"Here:\n```html\n<html><body>x</body></html>\n```\nEnjoy"_s, u"<html><body>x</body></html>"_s},
        {"fence in capitals, never closed", u"```HTML\n<p>open\n"_s, u"<p>open"_s},
        {"empty fence does not fall back", u"```html\n  \n```\n<html>page</html>"_s, std::nullopt},
        {"doctype in capitals through closing tag", u"Sure!\n<!DOCTYPE html><HTML>x</HTML>\nHope it helps"_s,
         u"<!DOCTYPE html><HTML>x</HTML>"_s},
        {"html without closing tag", u"page: <html><body>unfinished "_s, u"<html><body>unfinished "_s},
        {"last closing tag wins", u"<html>a</html> and </html> tail"_s, u"<html>a</html> and </html>"_s},
        {"stray closing tag before the page", u"</html> then <html>open"_s, u"<html>open"_s},
        {"no page", u"Just words."_s, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Compares optionals, so a row without a page needs std::nullopt; an empty string would
        // fail.
        EXPECT_EQ(ReviewBuilder::extractHTML(row.reply), row.page);
    }
}
} // namespace
