/*
 * Runs the read_file, list_files and search_files tools through the executor against a real folder
 * tree and compares the text they answer. The fixture's constructor writes the tree, chooses proj
 * as the project and adds extra as a further folder; the tests then call run() and add files of
 * their own where they need them. Refusals come back as answers too, starting with "[error] ". The
 * full listing and the search without a path see the whole tree, so a file added to the
 * constructor can change what they expect.
 */
#include "ExecutorFixture.h"

#include "agents/ToolError.h"

#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// proj/ is the Voduzo folder:
//   notes.txt  src/a.txt  src/lib/b.txt  Build/c.txt  build/skip.txt  node_modules/m.js
//   deep/node_modules/n.js  .env  .hidden/h.txt  image.png  link_in -> notes.txt
//   link_out -> ../outside/secret.txt  linkdir_out -> ../outside  extra_link -> ../extra/e.txt
// outside/secret.txt   extra/e.txt (an extra folder)
class ReadingToolsTest : public ExecutorFixture
{
protected:
    ReadingToolsTest()
    {
        files.file(u"proj/notes.txt"_s, "First line\n   Hello World\t \nhello again\n");
        files.file(u"proj/src/a.txt"_s, "needle in src\n");
        files.file(u"proj/src/lib/b.txt"_s, "b\n");
        // Build and build differ only in case and must stay two folders, so the tree needs a file
        // system that tells them apart.
        files.file(u"proj/Build/c.txt"_s, "needle in Build\n");
        files.file(u"proj/build/skip.txt"_s, "needle in build\n");
        files.file(u"proj/node_modules/m.js"_s, "needle\n");
        files.file(u"proj/deep/node_modules/n.js"_s, "needle\n");
        files.file(u"proj/.env"_s, "needle=1\n");
        files.file(u"proj/.hidden/h.txt"_s, "needle\n");
        // The length is given because the content holds zero bytes: without it the array would end
        // at the first of them, after 8 of the 18 bytes.
        files.file(u"proj/image.png"_s, QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe", 18));
        files.file(u"outside/secret.txt"_s, "needle secret\n");
        files.file(u"extra/e.txt"_s, "needle extra\n");
        // The link's own path comes first, then its target. A relative target is read from the
        // folder that holds the link, so ../outside leads from proj to the folder beside it.
        files.link(u"proj/link_in"_s, u"notes.txt"_s);
        files.link(u"proj/link_out"_s, u"../outside/secret.txt"_s);
        files.link(u"proj/linkdir_out"_s, u"../outside"_s);
        files.link(u"proj/extra_link"_s, u"../extra/e.txt"_s);
        chooseProject();
        // Both extra and outside lie beside proj; this call alone makes the tools accept the one
        // and refuse the other.
        workspace->addFolder(files.path(u"extra"_s));
    }

    // Sorting makes a comparison independent of the order in which folders are walked. Duplicates
    // stay, so an entry shown twice still fails the test.
    QStringList lines(const QString &text) const
    {
        QStringList split = text.split(u'\n');
        std::sort(split.begin(), split.end());
        return split;
    }
    // The text is built from ToolError itself, so the tests check which error is given and not its
    // wording. It names the project folder, not the path that was asked for.
    QString outsideError() const
    {
        return u"[error] "_s + ToolError::outsideWorkspace(files.path(u"proj"_s)).errorDescription();
    }
};

TEST_F(ReadingToolsTest, ReadFileAnswers)
{
    struct Row {
        const char *name;
        QString path;
        QString expected;
    };
    // A path is judged by where it ends up, not by how it is written: extra_link leaves proj but
    // ends in an added folder and is read, while link_out ends in outside and is refused.
    const Row rows[] = {
        {"relative", u"src/a.txt"_s, u"needle in src\n"_s},
        {"absolute", files.path(u"proj/src/a.txt"_s), u"needle in src\n"_s},
        {"link inside", u"link_in"_s, u"First line\n   Hello World\t \nhello again\n"_s},
        {"link into an extra folder", u"extra_link"_s, u"needle extra\n"_s},
        {"extra folder by path", files.path(u"extra/e.txt"_s), u"needle extra\n"_s},
        {"link out", u"link_out"_s, outsideError()},
        {"climbing out", u"../outside/secret.txt"_s, outsideError()},
        {"through a linked folder", u"linkdir_out/secret.txt"_s, outsideError()},
        {"binary", u"image.png"_s, u"[error] image.png is not a UTF-8 text file."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, row.path}}), row.expected);
    }
    // A folder or a missing file is the system's read error, never a listing.
    for (const QString &path : {u"src"_s, u"missing.txt"_s}) {
        const QString result = run(u"read_file"_s, {{u"path"_s, path}});
        EXPECT_TRUE(result.startsWith(u"[error] Could not "_s)) << result.toStdString();
    }
}

TEST_F(ReadingToolsTest, ReadFileRefusesPipesInsteadOfWaiting)
{
    // Nothing ever writes to this pipe, so a plain blocking open for reading would wait for good
    // and the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.path(u"proj/pipe"_s)).constData(), 0600), 0);
    const QString result = run(u"read_file"_s, {{u"path"_s, u"pipe"_s}});
    EXPECT_TRUE(result.startsWith(u"[error] "_s)) << result.toStdString();
}

TEST_F(ReadingToolsTest, ReadFileCutsAtTheLimitBetweenCharacters)
{
    // `size` is the length of the whole file. The 200000 is fixed text: it stays even when a
    // character dropped at the cut leaves 199999 bytes shown.
    const auto note = [](qint64 size) {
        return u"\n\n[truncated: showing the first 200000 of "_s + QString::number(size) + u" bytes]"_s;
    };
    const QByteArray euro = "\xe2\x82\xac";
    const QByteArray eAcute = "\xc3\xa9";
    struct Row {
        const char *name;
        QByteArray content;
        QString expected;
    };
    // The limit counts bytes, and a character it would split is left out whole. With 199996
    // letters, the three bytes of the euro sign end at byte 199999, so the limit falls after the
    // first of the two bytes of the next character: only that byte goes and the euro sign stays.
    // The note then reports 199996 + 3 + 2 + 1 = 200002 bytes.
    const Row rows[] = {
        {"exactly the limit", QByteArray(200000, 'a'), QString(200000, u'a')},
        {"one byte over", QByteArray(200001, 'b'), QString(200000, u'b') + note(200001)},
        {"a character across the cut", QByteArray(199999, 'a') + euro + "tail",
         QString(199999, u'a') + note(200006)},
        // Dropping a fixed 3 bytes here would split the euro sign and call the text binary.
        {"a short character across the cut", QByteArray(199996, 'a') + euro + eAcute + "z",
         QString(199996, u'a') + QString::fromUtf8(euro) + note(200002)},
        // A whole file shows every byte: those that are not UTF-8 as escapes.
        {"a short file ending inside a character", "abc" + euro.left(2), u"abc\\xE2\\x82"_s},
        {"a short file whose last bytes are not UTF-8", QByteArray("abc\xff\xfe"), u"abc\\xFF\\xFE"_s},
        {"an invalid byte among the last three", QByteArray("abc\xffz"), u"abc\\xFFz"_s},
        {"a whole character after an invalid byte", QByteArray("abc\xff") + eAcute, u"abc\\xFF\u00e9"_s},
        {"only invalid bytes", QByteArray("\xfe"), u"\\xFE"_s},
        {"an empty file", QByteArray(), QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The same file is written over for each row, so an answer kept from an earlier read would
        // show here as the wrong text.
        files.file(u"proj/cut.txt"_s, row.content);
        EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, u"cut.txt"_s}}), row.expected);
    }
    // Here 100 good bytes follow the bad one, and the file is refused as binary; the rows above
    // have their bad bytes among the last three and are shown with escapes.
    files.file(u"proj/cut.txt"_s, QByteArray(100, 'a') + "\xff" + QByteArray(100, 'a'));
    EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, u"cut.txt"_s}}), u"[error] cut.txt is not a UTF-8 text file."_s);
}

TEST_F(ReadingToolsTest, ListFilesShowsTheTreeRelativeToTheFolder)
{
    // Folders end in a slash. Hidden entries, build and node_modules are left out at any depth, so
    // deep/ stands with nothing below it. Build is listed, as the skipped names are matched by
    // case.
    const QStringList all = {
        u"notes.txt"_s, u"src/"_s, u"src/a.txt"_s, u"src/lib/"_s, u"src/lib/b.txt"_s, u"Build/"_s,
        u"Build/c.txt"_s, u"deep/"_s, u"image.png"_s,
        // Every link by its own name, wherever it points: no path outside the folder is shown.
        u"link_in"_s, u"link_out"_s, u"linkdir_out"_s, u"extra_link"_s,
    };
    QStringList expected = all;
    std::sort(expected.begin(), expected.end());
    const QString listed = run(u"list_files"_s, {});
    EXPECT_EQ(lines(listed), expected);
    EXPECT_FALSE(listed.contains(files.path(u"outside"_s))) << listed.toStdString();

    // A subfolder's entries still read relative to the Voduzo folder.
    EXPECT_EQ(lines(run(u"list_files"_s, {{u"path"_s, u"src"_s}})),
              (QStringList{u"src/a.txt"_s, u"src/lib/"_s, u"src/lib/b.txt"_s}));
    // An extra folder's entries are shown by their full path.
    EXPECT_EQ(run(u"list_files"_s, {{u"path"_s, files.path(u"extra"_s)}}), files.path(u"extra/e.txt"_s));

    // Made only after the full listing above, which would otherwise have to name it. An empty
    // folder gets a text of its own, not an empty answer.
    files.folder(u"proj/empty"_s);
    EXPECT_EQ(run(u"list_files"_s, {{u"path"_s, u"empty"_s}}), u"(empty)"_s);
    EXPECT_EQ(run(u"list_files"_s, {{u"path"_s, u"missing"_s}}), u"[error] Nothing found at missing."_s);
    // The listing above shows this link by name, but listing what lies behind it is refused just
    // like the plain path to outside.
    EXPECT_EQ(run(u"list_files"_s, {{u"path"_s, u"linkdir_out"_s}}), outsideError());
    EXPECT_EQ(run(u"list_files"_s, {{u"path"_s, u"../outside"_s}}), outsideError());
}

TEST_F(ReadingToolsTest, ListFilesStopsAt400Entries)
{
    // The counts lie around the limit: 399 files give 399 lines, while 400 and 401 both give 400
    // entries and the closing line, 401 in all. A folder of exactly 400 is therefore reported as
    // stopped too.
    for (int count : {399, 400, 401}) {
        SCOPED_TRACE(count);
        // Each count has its own folder, so the files of one round do not add to the next.
        const QString folder = u"many"_s + QString::number(count);
        for (int i = 0; i < count; ++i)
            files.file(u"proj/%1/f%2.txt"_s.arg(folder).arg(i), "x");
        const QStringList result = run(u"list_files"_s, {{u"path"_s, folder}}).split(u'\n');
        const bool stopped = count >= 400;
        ASSERT_EQ(result.size(), stopped ? 401 : count);
        if (stopped) {
            EXPECT_EQ(result.constLast(), u"[stopped at 400 entries; list a subfolder to see more]"_s);
        }
        // Only the start of the entry is checked, as the order of the files is not fixed here.
        EXPECT_TRUE(result.constFirst().startsWith(folder + u"/f"_s));
    }
}

// Without a path the search covers the project and the added folder, whose hits carry their full
// path. extra/e.txt can also be reached through extra_link, yet a single hit is expected.
TEST_F(ReadingToolsTest, SearchFilesFindsLinesIgnoringCase)
{
    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"HELLO"_s}, {u"path"_s, u"notes.txt"_s}}),
              u"notes.txt:2: Hello World\nnotes.txt:3: hello again"_s);
    // Skipped folders, hidden entries, binary files and links out are never searched; Build is.
    EXPECT_EQ(lines(run(u"search_files"_s, {{u"query"_s, u"needle"_s}})),
              lines(u"Build/c.txt:1: needle in Build\n"_s + files.path(u"extra/e.txt"_s)
                    + u":1: needle extra\nsrc/a.txt:1: needle in src"_s));
    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"nothing like this"_s}}), u"No matches."_s);
    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"x"_s}, {u"path"_s, u"missing"_s}}),
              u"[error] Nothing found at missing."_s);
    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"needle"_s}, {u"path"_s, u"../outside"_s}}), outsideError());
}

// A name with a line break would read as two entries, and one that is not UTF-8 would name no
// file: listings, hits and errors show such names escaped, and every other name as it is.
TEST_F(ReadingToolsTest, NamesThatWouldMisleadAreShownEscaped)
{
    files.file(u"proj/odd/line\nbreak.txt"_s, "needle odd\n");
    files.file(u"proj/odd/back\\slash.txt"_s, "x");
    files.file(u"proj/odd/sub\rdir/f.txt"_s, "x");
    files.file(u"proj/odd/pic\n.png"_s, QByteArray("\x89PNG\xff\xfe", 6));
    // The byte 0xFF never occurs in UTF-8, so the name is put together as bytes and goes straight
    // to open(). `raw` must outlive the guard below, which keeps a pointer into it.
    const QByteArray raw = QFile::encodeName(files.path(u"proj/odd"_s)) + "/bad\xFF.txt";
    const int created = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(created, 0);
    ::close(created);
    // Qt cannot name this file to remove it with the temporary folder: it goes by its bytes.
    const std::unique_ptr<const char, void (*)(const char *)> unlinked(raw.constData(),
                                                                      [](const char *name) { ::unlink(name); });

    // A backslash that is really in a name is doubled, which keeps it apart from one that starts
    // an escape.
    EXPECT_EQ(lines(run(u"list_files"_s, {{u"path"_s, u"odd"_s}})),
              lines(u"odd/line\\nbreak.txt\nodd/back\\\\slash.txt\nodd/sub\\rdir/\nodd/sub\\rdir/f.txt\n"
                    u"odd/pic\\n.png\nodd/bad\\xFF.txt"_s));
    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"needle odd"_s}}), u"odd/line\\nbreak.txt:1: needle odd"_s);
    // The path is given with its real line break, and the error shows it escaped, naming only the
    // last component.
    EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, u"odd/pic\n.png"_s}}),
              u"[error] "_s + ToolError::notText(u"pic\\n.png"_s).errorDescription());
}

// Format and direction characters show as nothing, or turn what follows around: names holding
// them are shown escaped, each distinct from the name without them, and lead back to their file.
TEST_F(ReadingToolsTest, NamesWithFormatCharactersAreShownEscapedAndAcceptedBack)
{
    struct Row {
        QString name;
        QString shown;
    };
    const Row rows[] = {
        {u"ab.txt"_s, u"ab.txt"_s},
        {u"a\u200Bb.txt"_s, u"a\\u200Bb.txt"_s},
        {u"\u200Eab.txt"_s, u"\\u200Eab.txt"_s},
        {u"ab\u200F.txt"_s, u"ab\\u200F.txt"_s},
        {u"report\u202Etxt.exe"_s, u"report\\u202Etxt.exe"_s},
        {u"x\u2066ab.txt"_s, u"x\\u2066ab.txt"_s},
        {u"\uFEFFab.txt"_s, u"\\uFEFFab.txt"_s},
        {u"a\u00ADb.txt"_s, u"a\\u00ADb.txt"_s},
        {u"ab\U000E0041.txt"_s, u"ab\\U000E0041.txt"_s},
    };
    QStringList expected;
    for (const Row &row : rows) {
        // Each file holds its own name as its content, so reading it back proves which of the
        // similar names was opened.
        files.file(u"proj/fmt/"_s + row.name, row.name.toUtf8());
        expected.append(u"fmt/"_s + row.shown);
    }
    EXPECT_EQ(lines(run(u"list_files"_s, {{u"path"_s, u"fmt"_s}})), lines(expected.join(u'\n')));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shown.toStdString());
        // The escaped form copied from a listing and the real name must both open the same file.
        EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, u"fmt/"_s + row.shown}}), row.name);
        EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, u"fmt/"_s + row.name}}), row.name);
        // No file starts with "no", so this open fails; the name is passed in raw and must come
        // back escaped in the error.
        const QString missing = u"fmt/no"_s + row.name;
        EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, missing}}),
                  u"[error] Could not open no"_s + row.shown + u": No such file or directory."_s);
    }
}

TEST_F(ReadingToolsTest, SearchFilesStopsAt80Matches)
{
    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += "match " + QByteArray::number(i) + '\n';
    files.file(u"proj/many/m.txt"_s, many);
    const QStringList result = run(u"search_files"_s, {{u"query"_s, u"MATCH"_s}, {u"path"_s, u"many"_s}}).split(u'\n');
    ASSERT_EQ(result.size(), 81);
    EXPECT_EQ(result.at(79), u"many/m.txt:80: match 79"_s);
    EXPECT_EQ(result.constLast(), u"[stopped at 80 matches]"_s);
}
} // namespace
