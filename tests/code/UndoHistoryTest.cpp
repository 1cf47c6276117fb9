/*
 * Drives an undo history through its public calls: a task is begun, file changes and notes are
 * recorded under its id, it is finished, and a later undo puts the earlier texts back on disk. The
 * fixture supplies a temporary folder with a workspace for edited files and, beside it, the path
 * of the JSON history. Loading, saving and undoing are asynchronous, so the tests wait through
 * settle() or awaitTask() before they look at the disk or at loaded checkpoints. A restart is
 * played by building another history on the same path.
 */
#include "code/UndoHistory.h"
#include "core/EscapedNames.h"
#include "support/Await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;

namespace {
// These ids differ only in their last digit. Tests file tasks under one and query with the other
// to show that conversations stay apart.
const QUuid conversation = QUuid::fromString(u"{6a1f0c0e-0000-4000-8000-00000000000a}"_s);
const QUuid otherConversation = QUuid::fromString(u"{6a1f0c0e-0000-4000-8000-00000000000b}"_s);

// Missing parent folders are made first, so tests can name nested paths. The ASSERT returns from
// this helper alone: the test is marked as failed, but the caller goes on with its next line.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // The QFile flushes and closes when it is destroyed at the end of the function, so callers can
    // read the path right after the call.
    file.write(content);
}

// The marker text keeps a file that cannot be opened distinct from one that is empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Files by their bytes: names that are not UTF-8 have no QString a QFile would take.
void putBytes(const QByteArray &path, const QByteArray &content)
{
    ::mkdir(path.left(path.lastIndexOf('/')).constData(), 0700);
    // The result of mkdir is ignored because the folder may exist already; if it could not be
    // made, this open fails and the next line reports it. Just the last level is created, so its
    // parent must exist.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

// Raw-byte counterpart of readFile, with the same marker for a path that cannot be opened.
QByteArray bytesAt(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    // A single read into 64 bytes is enough for the short texts used here; longer content would
    // come back cut.
    QByteArray content(64, '\0');
    const ssize_t read = ::read(fd, content.data(), size_t(content.size()));
    ::close(fd);
    // A failed read returns -1, which would be no valid size, so it becomes an empty array
    // instead.
    content.resize(qMax<ssize_t>(read, 0));
    return content;
}

// The path members are built from one another in declaration order: root needs dir, and workspace
// and historyPath need root. Moving one above its source would use it before it is initialised.
class UndoHistoryTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    // A temporary path can itself run through a symbolic link, as /tmp does on macOS. Resolving it
    // here leaves the links a test makes itself as the ones that matter.
    QString root = QFileInfo(dir.path()).canonicalFilePath();
    QString workspace = root + u"/project"_s;
    QString historyPath = root + u"/undo-history.json"_s;

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(workspace)); }

    QString inside(const QString &relative) const { return workspace + u'/' + relative; }

    // Waits until the history has no work pending. Call it before reading the history file, before
    // expecting checkpoints loaded from disk, and before a second history opens the same path.
    static void settle(UndoHistory &history) { ASSERT_TRUE(awaitTask(history.settled()).ok()); }

    // Two layers are unwrapped: the outer one tells whether the asynchronous call succeeded, the
    // inner one whether there was a task to undo. Nothing to undo is a success with no report; a
    // failed call also returns nullopt, but marks the test as failed.
    static std::optional<UndoReport> undo(UndoHistory &history, std::optional<QUuid> id, const QString &folder)
    {
        auto result = awaitTask(history.undoLatest(id, folder));
        EXPECT_TRUE(result.ok());
        return result.value ? *result.value : std::nullopt;
    }

    // A finished task of `conversation` that changed one file.
    static QUuid task(UndoHistory &history, const QString &title, const QString &path, const QString &before,
                      const QString &after, bool created = false)
    {
        const QUuid id = history.begin(conversation, title);
        history.record(id, path, before, after, created);
        history.finish(id);
        return id;
    }
};

// The ellipsis comes on top of the 80 characters kept, so a cut title is 81 characters long, while
// one of exactly 80 comes back unchanged.
TEST_F(UndoHistoryTest, TitlesAreTrimmedAndCutAtEightyCharacters)
{
    UndoHistory history{QString()};
    // The emoji in the last row is a thumb plus a skin tone: four UTF-16 units seen as one
    // character. That title has 40 + 41 = 81 characters but 40 + 164 = 204 units. Counting units
    // would cut after ten emoji; counting characters keeps forty.
    const struct {
        const char *name;
        QString title;
        QString expected;
    } rows[] = {
        {"81 characters", QString(81, u'a'), QString(80, u'a') + u"…"_s},
        {"80 characters", QString(80, u'b'), QString(80, u'b')},
        {"blanks and line breaks", u"\n  fix the build \t\n"_s, u"fix the build"_s},
        {"characters, not code units", QString(40, u'x') + u"👍🏽"_s.repeated(41), QString(40, u'x') + u"👍🏽"_s.repeated(40) + u"…"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one history, so the task just begun is found as the last entry.
        const QUuid id = history.begin(conversation, row.title);
        history.note(id, u"n"_s);
        EXPECT_EQ(history.all().last().title, row.expected);
        EXPECT_FALSE(history.all().last().isFinished);
    }
}

// A note alone is enough for a task to be kept at finish, even with no file changed; a task with
// neither is dropped.
TEST_F(UndoHistoryTest, FinishKeepsTasksThatDidSomethingAndUnknownIdsChangeNothing)
{
    UndoHistory history{historyPath};
    // The initial read is over before the test starts, so a history file found later could only
    // come from the calls below.
    settle(history);

    const QUuid unknown = QUuid::createUuid();
    history.record(unknown, inside(u"a.txt"_s), u"a"_s, u"b"_s, false);
    history.note(unknown, u"ran something"_s);
    history.finish(unknown);
    const QUuid empty = history.begin(conversation, u"nothing"_s);
    // Waiting here gives any write that was started by mistake the time to show up as a file.
    settle(history);
    EXPECT_FALSE(QFile::exists(historyPath)) << "begin and unknown ids write nothing";

    history.finish(empty);
    const QUuid noted = history.begin(conversation, u"script"_s);
    history.note(noted, u"Ran an AppleScript on your computer"_s);
    history.finish(noted);
    ASSERT_EQ(history.all().size(), 1);
    EXPECT_EQ(history.all().first().id, noted);
    EXPECT_TRUE(history.all().first().isFinished);
    EXPECT_TRUE(history.all().first().files.isEmpty());
    // A missing id is not a wildcard: the noted task belongs to a conversation, so a query for
    // nullopt does not list it.
    EXPECT_TRUE(history.checkpoints(std::nullopt).isEmpty());
    EXPECT_TRUE(history.checkpoints(otherConversation).isEmpty());
    EXPECT_EQ(history.checkpoints(conversation).size(), 1);
}

// Records of the same path within one task merge into one entry that spans the whole task, so undo
// can go straight from the final text to the first one.
TEST_F(UndoHistoryTest, RepeatedRecordsKeepTheFirstBeforeAndTheLatestAfter)
{
    UndoHistory history{QString()};
    const QUuid id = history.begin(conversation, u"edit"_s);
    history.record(id, inside(u"a.txt"_s), QString(), u"one"_s, true);
    history.record(id, inside(u"a.txt"_s), u"one"_s, u"two"_s, false);
    // One character over the limit, the smallest size that would be refused in a new entry.
    const QString huge(UndoHistory::maxCopyCharacters + 1, u'x');
    history.record(id, inside(u"b.txt"_s), u"b0"_s, u"b1"_s, false);
    history.record(id, inside(u"b.txt"_s), u"b1"_s, huge, false);
    history.finish(id);

    const auto files = history.all().first().files;
    ASSERT_EQ(files.size(), 2);
    // The second record passed created as false, yet the merged entry keeps true from the first.
    // Undo depends on it: a file the task created is deleted, not rewritten with its earlier text.
    EXPECT_EQ(files[0], (TaskCheckpoint::FileChange{inside(u"a.txt"_s), QString(), u"two"_s, true}));
    EXPECT_EQ(files[1].before, u"b0"_s);
    EXPECT_EQ(files[1].after, huge) << "the size limit applies to new entries only";
}

// A change with either side over the limit is kept as an irreversible note instead of a file
// entry.
TEST_F(UndoHistoryTest, CopiesTooLargeToKeepBecomeNotesAndLaterChangesOfThatFileToo)
{
    UndoHistory history{historyPath};
    settle(history);
    const QString huge(UndoHistory::maxCopyCharacters + 1, u'x');
    // The limit itself is still allowed, so this text must end up as a normal file entry.
    const QString exactly(UndoHistory::maxCopyCharacters, u'y');
    const QUuid id = history.begin(conversation, u"big"_s);
    // The first record is too large in its new text, the second in its old one; both have to
    // become notes.
    history.record(id, inside(u"new.bin"_s), QString(), huge, true);
    history.record(id, inside(u"old.txt"_s), huge, u"small"_s, false);
    settle(history);
    EXPECT_FALSE(QFile::exists(historyPath)) << "the note waits for the next write";
    // Its state before the task is lost: a later small change must not make the middle state
    // look like the file's earlier one.
    history.record(id, inside(u"old.txt"_s), u"small"_s, u"smaller"_s, false);
    history.record(id, inside(u"edge.txt"_s), exactly, u"z"_s, false);
    history.finish(id);

    const TaskCheckpoint checkpoint = history.all().first();
    // Two notes for three records of large files: the later small change of old.txt added neither
    // a file entry nor a second note. The notes give the bare file name, without its folder.
    EXPECT_EQ(checkpoint.irreversible, (QStringList{u"Created new.bin, which is too large to keep a copy of"_s,
                                                    u"Edited old.txt, which is too large to keep a copy of"_s}));
    ASSERT_EQ(checkpoint.files.size(), 1);
    EXPECT_EQ(checkpoint.files[0].path, inside(u"edge.txt"_s));
}

// Two limits act together, a number of checkpoints and a total of characters, and both remove from
// the oldest end.
TEST_F(UndoHistoryTest, TrimKeepsSixtyCheckpointsAndFortyMillionCharacters)
{
    UndoHistory history{QString()};
    QList<QUuid> ids;
    // One task more than the limit: task 0 is dropped and ids[1] becomes the oldest.
    for (int i = 0; i < 61; ++i)
        ids.append(task(history, u"task %1"_s.arg(i), inside(u"f.txt"_s), u"a"_s, u"b"_s));
    ASSERT_EQ(history.all().size(), 60);
    EXPECT_EQ(history.all().first().id, ids[1]);

    // One text shared by many entries keeps the test's memory small; counts are per entry.
    const QString big(1'900'000, u'x');
    // An entry counts both its texts, so each one here weighs 2 × 1.9 = 3.8 million characters.
    const auto bigTask = [&](int entries) {
        const QUuid id = history.begin(conversation, u"big"_s);
        for (int i = 0; i < entries; ++i)
            history.record(id, inside(u"big%1.txt"_s.arg(i)), big, big, false);
        history.finish(id);
        return id;
    };
    const QUuid first = bigTask(8); // 30.4 million characters
    // Still 60, since the big task pushed out the oldest small one by count while the characters
    // stay below 40 million.
    EXPECT_EQ(history.all().size(), 60);
    // Together the big tasks hold 41.8 million characters. The small tasks are older and go first,
    // but they free almost nothing, so the first big task has to go too, which leaves 11.4
    // million.
    const QUuid second = bigTask(3); // 11.4 million more: over the limit, so older ones go
    ASSERT_EQ(history.all().size(), 1);
    EXPECT_EQ(history.all().first().id, second);
    EXPECT_NE(first, second);

    const QUuid alone = bigTask(14); // 53.2 million characters: the last one always stays
    ASSERT_EQ(history.all().size(), 1);
    EXPECT_EQ(history.all().first().id, alone);
}

// A file written by another version, or by hand, may hold more than the limits allow: they apply
// as it is read, and the file is written back within them.
TEST_F(UndoHistoryTest, TheLimitsHoldForAHistoryJustRead)
{
    // Builds the checkpoints directly, because going through begin, record and finish would apply
    // the limits before the file exists. The text sits in the old copy alone, so a file's total is
    // close to count times the length of the text.
    const auto stored = [](int count, const QString &text) {
        QList<TaskCheckpoint> checkpoints;
        for (int i = 0; i < count; ++i) {
            TaskCheckpoint checkpoint;
            checkpoint.id = QUuid::createUuid();
            checkpoint.conversationID = conversation;
            checkpoint.title = u"task %1"_s.arg(i);
            checkpoint.date = QDateTime::currentDateTimeUtc();
            checkpoint.isFinished = true;
            checkpoint.files.append({u"/p/f%1.txt"_s.arg(i), text, QString(), false});
            checkpoints.append(checkpoint);
        }
        return checkpoints;
    };
    const struct {
        const char *name;
        QList<TaskCheckpoint> file;
        qsizetype kept;
    } rows[] = {
        {"a hundred checkpoints", stored(100, u"x"_s), 60},
        // 42 million characters: the oldest goes, the two newest stay.
        {"more characters than allowed", stored(3, QString(14'000'000, u'x')), 2},
        {"within the limits", stored(60, u"x"_s), 60},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row replaces the file left by the row before, and the history built next reads it.
        UndoHistoryFile::write(historyPath, row.file);
        UndoHistory history{historyPath};
        settle(history);
        ASSERT_EQ(history.all().size(), row.kept);
        EXPECT_EQ(history.all().last().id, row.file.last().id);
        // The survivors are the newest ones in their old order. With 100 stored and 60 kept, the
        // first survivor is the one at index 40.
        EXPECT_EQ(history.all().first().id, row.file.at(row.file.size() - row.kept).id);
        // Reading the file again shows that the shortened list was saved and not just held in
        // memory.
        EXPECT_EQ(UndoHistoryFile::read(historyPath).size(), row.kept);
    }
}

TEST_F(UndoHistoryTest, HistoryFileRoundTripsInItsExactFormUserReadableOnly)
{
    // The file starts as a valid empty list that others may read, so the 0600 expected below shows
    // that saving narrows the permissions of an existing file as well.
    writeFile(historyPath, "[]");
    QFile::setPermissions(historyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QUuid id;
    {
        // The inner scope destroys this history before the file is examined and loaded again.
        UndoHistory history{historyPath};
        id = history.begin(std::nullopt, u"loose"_s);
        history.record(id, inside(u"a.txt"_s), u"before"_s, u"after"_s, false);
        history.record(id, inside(u"b.txt"_s), QString(), u"new"_s, true);
        history.finish(id);
        settle(history);
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(historyPath).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const QByteArray data = readFile(historyPath);
    EXPECT_FALSE(data.contains('\n')) << "compact";
    // Optional values that are not set are left out instead of being stored as null.
    EXPECT_FALSE(data.contains("null"));
    const QJsonObject stored = QJsonDocument::fromJson(data).array().first().toObject();
    // QJsonObject gives its keys in sorted order. Neither conversationID nor undoneAt appears,
    // because this task has no conversation and was not undone.
    EXPECT_EQ(stored.keys(), (QStringList{u"date"_s, u"files"_s, u"id"_s, u"irreversible"_s, u"isFinished"_s,
                                          u"title"_s}));
    EXPECT_EQ(stored[u"id"_s].toString(), id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(stored[u"date"_s].isDouble());
    // Dates are stored as seconds since the start of 2001 in UTC, which is 978,307,200 in Unix
    // time. The minute of tolerance covers the time between begin and this line.
    const double secondsSince2001 = double(QDateTime::currentSecsSinceEpoch() - 978'307'200);
    EXPECT_NEAR(stored[u"date"_s].toDouble(), secondsSince2001, 60.0);
    const QJsonArray files = stored[u"files"_s].toArray();
    // The created key is written just for files the task made; for others its absence means false.
    EXPECT_FALSE(files[0].toObject().contains(u"created"_s));
    EXPECT_EQ(files[1].toObject()[u"created"_s], QJsonValue(true));

    UndoHistory reloaded{historyPath};
    settle(reloaded);
    ASSERT_EQ(reloaded.all().size(), 1);
    EXPECT_EQ(reloaded.all().first().files, (QList<TaskCheckpoint::FileChange>{
                                                 {inside(u"a.txt"_s), u"before"_s, u"after"_s, false},
                                                 {inside(u"b.txt"_s), QString(), u"new"_s, true}}));
    EXPECT_FALSE(reloaded.all().first().conversationID.has_value());
}

// Loading is all or nothing: one entry with a missing or mistyped required value empties the whole
// history, as the row with one good and one bad entry shows.
TEST_F(UndoHistoryTest, DamagedFilesGiveAnEmptyHistoryAndLenientKeysLoad)
{
    const QByteArray good =
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","conversationID":"6A1F0C0E-0000-4000-8000-00000000000A",)"
        R"("title":"t","date":786000000.5,"files":[{"path":"/p/a","before":"x","after":"y"}],)"
        R"("irreversible":[],"isFinished":true})";
    // Swaps one piece of the valid entry and wraps the result in a list. The searched text must
    // match exactly, since replace leaves the entry unchanged when it finds nothing and the row
    // would then test the valid form.
    const auto variant = [&good](const char *from, const char *to) {
        QByteArray changed = good;
        return "[" + changed.replace(from, to) + "]";
    };
    const struct {
        const char *name;
        QByteArray file;
        int loaded;
    } rows[] = {
        {"whole", "[" + good + "]", 1},
        {"not JSON", "undo", 0},
        {"cut short", ("[" + good + "]").left(90), 0},
        {"an object, not a list", good, 0},
        {"title missing", variant(R"("title":"t",)", ""), 0},
        {"isFinished missing", variant(R"(,"isFinished":true)", ""), 0},
        {"date as text", variant("786000000.5", R"("2025-12-01")"), 0},
        {"conversation id not a UUID", variant("6A1F0C0E-0000-4000-8000-00000000000A", "chat-1"), 0},
        {"file without after", variant(R"(,"after":"y")", ""), 0},
        {"note not text", variant(R"("irreversible":[])", R"("irreversible":[3])"), 0},
        {"one good, one bad", "[" + good + R"(,{"id":"nope"}])", 0},
        {"optional keys absent", variant(R"("conversationID":"6A1F0C0E-0000-4000-8000-00000000000A",)", ""), 1},
        {"lower-case UUID", variant("E621E1F8-C36C-495A-93FC", "e621e1f8-c36c-495a-93fc"), 1},
        {"null undoneAt", variant(R"("isFinished":true)", R"("isFinished":true,"undoneAt":null)"), 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(historyPath, row.file);
        UndoHistory history{historyPath};
        settle(history);
        EXPECT_EQ(history.all().size(), row.loaded);
    }

    // Unfinished tasks of an earlier run are over; "created": false is simply not created.
    writeFile(historyPath, variant(R"("isFinished":true)", R"("isFinished":false)")
                               .replace(R"("after":"y")", R"("after":"y","created":false)"));
    UndoHistory history{historyPath};
    settle(history);
    ASSERT_EQ(history.all().size(), 1);
    // No task can still be running after a load, so the stored false is turned into true, which
    // lets undo consider it.
    EXPECT_TRUE(history.all().first().isFinished);
    EXPECT_FALSE(history.all().first().files.first().created);
    // The stored 786000000.5 seconds become 786,000,000,500 milliseconds, and with the 2001 offset
    // 1,764,307,200,500 in Unix time. The half second has to survive.
    EXPECT_EQ(history.all().first().date, QDateTime::fromMSecsSinceEpoch(978'307'200'000 + 786'000'000'500, Qt::UTC));
}

TEST_F(UndoHistoryTest, ChangesMadeWhileTheFileIsReadAreAddedAfterIt)
{
    {
        UndoHistory earlier{historyPath};
        task(earlier, u"earlier"_s, inside(u"a.txt"_s), u"1"_s, u"2"_s);
        settle(earlier);
    }
    UndoHistory history{historyPath};
    // There is deliberately no settle before this task: it is recorded while the file may still be
    // loading. The loaded entry must nevertheless come first and the new one last.
    const QUuid id = task(history, u"now"_s, inside(u"b.txt"_s), u"3"_s, u"4"_s);
    settle(history);
    ASSERT_EQ(history.all().size(), 2);
    EXPECT_EQ(history.all().last().id, id);

    // A second load shows that the save after the merge holds both tasks, so the early change did
    // not overwrite the stored one.
    UndoHistory reloaded{historyPath};
    settle(reloaded);
    EXPECT_EQ(reloaded.all().size(), 2);
}

// Undo compares the disk with the text the task left. A match is put back, a file already in its
// earlier state counts as restored, and anything else is skipped with a reason.
TEST_F(UndoHistoryTest, UndoPutsBackOnlyFilesNobodyChangedSince)
{
    const QString outside = root + u"/elsewhere/o.txt"_s;
    writeFile(inside(u"created.txt"_s), "made by task");
    writeFile(inside(u"changedCreated.txt"_s), "made by task, then the user");
    writeFile(inside(u"edited.txt"_s), "after");
    writeFile(inside(u"alreadyBack.txt"_s), "before");
    writeFile(inside(u"userEdited.txt"_s), "the user's own text");
    // The explicit length keeps the trailing zero byte. These bytes cannot be read as UTF-8 text,
    // and undo reports such a file in the same words as a missing one.
    writeFile(inside(u"notUtf8.txt"_s), QByteArray("\xff\xfe\x00", 3));
    writeFile(outside, "after");
    // The link sits inside the workspace but leads out of it, so link/o.txt looks like an inside
    // path and resolves to the outside file.
    ASSERT_EQ(::symlink(QFile::encodeName(root + u"/elsewhere"_s).constData(),
                        QFile::encodeName(inside(u"link"_s)).constData()),
              0);

    UndoHistory history{historyPath};
    const QUuid id = history.begin(conversation, u"many files"_s);
    const auto record = [&](const QString &path, const char *before, const char *after, bool created) {
        history.record(id, path, QString::fromUtf8(before), QString::fromUtf8(after), created);
    };
    record(inside(u"created.txt"_s), "", "made by task", true);
    // This file is not on disk at all. For a created file that is already the state before the
    // task, so it is reported as restored; the edited missing.txt below is skipped instead.
    record(inside(u"gone.txt"_s), "", "made by task", true);
    record(inside(u"changedCreated.txt"_s), "", "made by task", true);
    record(inside(u"edited.txt"_s), "before", "after", false);
    record(inside(u"alreadyBack.txt"_s), "before", "after", false);
    record(inside(u"userEdited.txt"_s), "before", "after", false);
    record(inside(u"missing.txt"_s), "before", "after", false);
    record(inside(u"notUtf8.txt"_s), "before", "after", false);
    record(outside, "before", "after", false);
    record(inside(u"link/o.txt"_s), "before", "after", false);
    history.note(id, u"Ran an AppleScript on your computer"_s);
    history.finish(id);

    const auto report = undo(history, conversation, workspace);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, u"many files"_s);
    // Names appear in the order they were recorded. Both gone.txt and alreadyBack.txt are listed
    // although nothing had to be done for them.
    EXPECT_EQ(report->restored, (QStringList{u"created.txt"_s, u"gone.txt"_s, u"edited.txt"_s, u"alreadyBack.txt"_s}));
    const QString changedEdit = u"it has changed since, and putting the old copy back would lose those changes"_s;
    const QString outsideReason = u"it is outside the Voduzo folder you have chosen now"_s;
    EXPECT_EQ(report->skipped,
              (QList<UndoReport::Skipped>{
                  {u"changedCreated.txt"_s, u"it has changed since, and deleting it would lose those changes"_s},
                  {u"userEdited.txt"_s, changedEdit},
                  {u"missing.txt"_s, u"it has been moved or deleted"_s},
                  {u"notUtf8.txt"_s, u"it has been moved or deleted"_s},
                  {u"o.txt"_s, outsideReason},
                  {u"o.txt"_s, outsideReason},
              }));
    EXPECT_EQ(report->irreversible, QStringList{u"Ran an AppleScript on your computer"_s});

    EXPECT_FALSE(QFile::exists(inside(u"created.txt"_s)));
    EXPECT_EQ(readFile(inside(u"changedCreated.txt"_s)), "made by task, then the user");
    EXPECT_EQ(readFile(inside(u"edited.txt"_s)), "before");
    EXPECT_EQ(readFile(inside(u"userEdited.txt"_s)), "the user's own text");
    // Its text equals what the task left, so its location alone kept it from being restored, both
    // by its own path and through the link.
    EXPECT_EQ(readFile(outside), "after");

    settle(history);
    UndoHistory reloaded{historyPath};
    settle(reloaded);
    // The undone mark is saved with the checkpoint, so a restart does not offer the same task
    // again.
    EXPECT_TRUE(reloaded.all().first().undoneAt.has_value());
}

TEST_F(UndoHistoryTest, AfterARestartUndoPutsBackFilesWhoseNamesAreNotUtf8ByTheirOwnBytes)
{
    // Two names apart only in a byte that is not UTF-8, and the name both would become if those
    // bytes were read as replacement characters.
    const QByteArray folder = QFile::encodeName(workspace) + '/';
    // The bytes FF and FE never occur in valid UTF-8, so a plain conversion to QString would make
    // these two names the same.
    const QByteArray first = folder + "bad\xff.txt", second = folder + "bad\xfe.txt";
    // EF BF BD is the UTF-8 form of the replacement character U+FFFD.
    const QByteArray lookalike = folder + "bad\xef\xbf\xbd.txt";
    // The temporary folder cannot remove names it reads as other names.
    const auto removeOddNames = qScopeGuard([&] {
        for (const QByteArray &path : {first, second})
            ::unlink(path.constData());
    });
    putBytes(first, "first after");
    putBytes(second, "second after");
    putBytes(lookalike, "not the task's");
    {
        UndoHistory history{historyPath};
        const QUuid id = history.begin(conversation, u"odd names"_s);
        // decodedName has to give the two names different strings, and those must pass through the
        // JSON file and lead back to the original bytes.
        history.record(id, text::decodedName(first), u"first before"_s, u"first after"_s, false);
        history.record(id, text::decodedName(second), u"second before"_s, u"second after"_s, false);
        history.finish(id);
        settle(history);
    }

    UndoHistory reloaded{historyPath};
    settle(reloaded);
    const auto report = undo(reloaded, conversation, workspace);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->restored.size(), 2);
    EXPECT_TRUE(report->skipped.isEmpty());
    EXPECT_EQ(bytesAt(first), "first before");
    EXPECT_EQ(bytesAt(second), "second before");
    // Had the odd bytes been lost on the way, undo would have looked at this file instead.
    EXPECT_EQ(bytesAt(lookalike), "not the task's");
    // Lets pending history work end before the files and the temporary folder are removed.
    settle(reloaded);
}

// A name that spells another one's escapes, backslash and all, beside that other one, both holding
// what the task left: undo puts back the file the task recorded and leaves the other as it is.
TEST_F(UndoHistoryTest, UndoPutsBackTheRecordedFileNotTheOneItsNameSpells)
{
    const QByteArray top = QFile::encodeName(root) + '/';
    // In these literals a double backslash is a real backslash in the name: caf\\xE9 holds the
    // four characters of the escape, while caf\xE9 holds the single byte. Likewise pro\\x6a spells
    // proj, as 6a is the letter j.
    const struct {
        const char *name;
        // The Voduzo folder, and the task's file and its twin, below the temporary folder.
        QByteArray folder;
        QByteArray mine;
        QByteArray twin;
        bool created;
    } rows[] = {
        {"created, spelling a byte", "project", "project/caf\\xE9.txt", "project/caf\xE9.txt", true},
        {"edited, spelling a byte", "project", "project/caf\\xE9.txt", "project/caf\xE9.txt", false},
        {"created, the byte beside its spelling", "project", "project/caf\xE9.txt", "project/caf\\xE9.txt", true},
        {"edited, spelling a line feed", "project", "project/nl\\nname.txt", "project/nl\nname.txt", false},
        {"in a folder whose name spells another's", "pro\\x6a", "pro\\x6a/a.txt", "proj/a.txt", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray mine = top + row.mine, twin = top + row.twin;
        // The temporary folder cannot remove names it reads as other names.
        const auto removeOddNames = qScopeGuard([&] {
            for (const QByteArray &path : {mine, twin})
                ::unlink(path.constData());
        });
        // Both files hold the same text, so comparing contents cannot reveal a mix-up; just the
        // handling of the name decides which one is touched.
        putBytes(mine, "task\n");
        putBytes(twin, "task\n");
        UndoHistory history{QString()};
        const QUuid id = history.begin(conversation, u"twins"_s);
        history.record(id, text::decodedName(mine), row.created ? QString() : u"old\n"_s, u"task\n"_s, row.created);
        history.finish(id);

        // The folder goes through decodedName like the recorded path, so both use the same
        // spelling when undo checks that the file lies inside.
        const auto report = undo(history, conversation, text::decodedName(top + row.folder));
        ASSERT_TRUE(report);
        EXPECT_EQ(report->restored, QStringList{text::decodedName(mine.mid(mine.lastIndexOf('/') + 1))});
        EXPECT_TRUE(report->skipped.isEmpty());
        // Undoing a creation deletes the file, and undoing an edit writes the old text.
        EXPECT_EQ(bytesAt(mine), row.created ? "<missing>" : "old\n");
        EXPECT_EQ(bytesAt(twin), "task\n");
    }
}

TEST_F(UndoHistoryTest, UndoStepsBackThroughFinishedTasksOfTheConversation)
{
    UndoHistory history{QString()};
    // The disk holds the state after both tasks, which is what the second one left behind.
    writeFile(inside(u"a.txt"_s), "v2");
    task(history, u"first"_s, inside(u"a.txt"_s), u"v0"_s, u"v1"_s);
    task(history, u"second"_s, inside(u"a.txt"_s), u"v1"_s, u"v2"_s);
    const QUuid other = history.begin(otherConversation, u"other"_s);
    history.note(other, u"elsewhere"_s);
    history.finish(other);
    // This task is the newest of the conversation but is not finished, so undo has to pass over
    // it.
    const QUuid running = history.begin(conversation, u"running"_s);
    history.record(running, inside(u"b.txt"_s), QString(), u"x"_s, true);

    EXPECT_FALSE(undo(history, std::nullopt, workspace));
    // The newest finished task goes first. It takes the file from v2 to v1, which is exactly what
    // the first task left, so the next undo can go on to v0.
    EXPECT_EQ(undo(history, conversation, workspace)->title, u"second"_s);
    EXPECT_EQ(readFile(inside(u"a.txt"_s)), "v1");
    EXPECT_EQ(undo(history, conversation, workspace)->title, u"first"_s);
    EXPECT_EQ(readFile(inside(u"a.txt"_s)), "v0");
    EXPECT_FALSE(undo(history, conversation, workspace));
    // The three are the two undone tasks and the one still running.
    EXPECT_EQ(history.checkpoints(conversation).size(), 3) << "undone checkpoints stay listed";
    EXPECT_FALSE(history.checkpoints(otherConversation).first().undoneAt);
}

// Two undos asked for back to back: the second waits until the first has written its files.
TEST_F(UndoHistoryTest, TwoUndosInARowRestoreBothTasksInOrder)
{
    // The order of two overlapping undos depends on timing, so one lucky round would prove little;
    // forty make a wrong order more likely to show.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        UndoHistory history{QString()};
        writeFile(inside(u"a.txt"_s), "v2");
        task(history, u"first"_s, inside(u"a.txt"_s), u"v0"_s, u"v1"_s);
        task(history, u"second"_s, inside(u"a.txt"_s), u"v1"_s, u"v2"_s);

        // Both undos are requested before either is awaited. If the older one looked at the disk
        // too early, it would find v2 instead of the v1 it expects and skip the file.
        auto newer = history.undoLatest(conversation, workspace);
        auto older = history.undoLatest(conversation, workspace);
        const auto second = awaitTask(std::move(newer));
        const auto first = awaitTask(std::move(older));
        ASSERT_TRUE(second.value && *second.value && first.value && *first.value);
        EXPECT_EQ((*second.value)->restored, QStringList{u"a.txt"_s});
        EXPECT_EQ((*first.value)->title, u"first"_s);
        EXPECT_EQ((*first.value)->restored, QStringList{u"a.txt"_s});
        EXPECT_EQ(readFile(inside(u"a.txt"_s)), "v0");
    }
}

TEST_F(UndoHistoryTest, UndoWithoutAFolderSkipsEveryFileAndStillCountsAsDone)
{
    UndoHistory history{QString()};
    writeFile(inside(u"a.txt"_s), "after");
    task(history, u"t"_s, inside(u"a.txt"_s), u"before"_s, u"after"_s);
    const auto report = undo(history, conversation, QString());
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->restored.isEmpty());
    EXPECT_EQ(report->skipped, (QList<UndoReport::Skipped>{
                                   {u"a.txt"_s, u"it is outside the Voduzo folder you have chosen now"_s}}));
    EXPECT_EQ(readFile(inside(u"a.txt"_s)), "after");
    // The task counts as undone although no file was put back, so asking again with the right
    // folder finds nothing left to undo.
    EXPECT_TRUE(history.all().first().undoneAt);
    EXPECT_FALSE(undo(history, conversation, workspace));
}

TEST_F(UndoHistoryTest, UndoNeverRestoresAStateFromTheMiddleOfATask)
{
    // The task wrote the file through a link and then through its own path: two entries for one
    // file, the second starting from the first one's result.
    UndoHistory history{QString()};
    ASSERT_TRUE(QDir().mkpath(inside(u"src"_s)));
    // The link target is relative and is resolved from the folder that holds the link, so alias
    // leads to src in the workspace.
    ASSERT_EQ(::symlink("src", QFile::encodeName(inside(u"alias"_s)).constData()), 0);
    writeFile(inside(u"src/main.c"_s), "final");
    const QUuid id = history.begin(conversation, u"twice"_s);
    // Entries are merged by the path as given, so these two spellings stay separate until undo
    // resolves them.
    history.record(id, inside(u"alias/main.c"_s), u"original"_s, u"middle"_s, false);
    history.record(id, inside(u"src/main.c"_s), u"middle"_s, u"final"_s, false);
    history.finish(id);

    const auto report = undo(history, conversation, workspace);
    ASSERT_TRUE(report);
    // The two entries act as one change from original to final, named once. Taken alone, the
    // second would put back "middle", and the first would be skipped because the disk does not
    // hold "middle".
    EXPECT_EQ(report->restored, QStringList{u"main.c"_s});
    EXPECT_TRUE(report->skipped.isEmpty());
    EXPECT_EQ(readFile(inside(u"src/main.c"_s)), "original");
}
} // namespace
