/*
 * Checks ProjectFiles against files and links that a FileTree sets up before the calls. The
 * fixture turns two of the tree's folders into the project root and an extra folder, and the tests
 * pass them in with relative or full paths. Failures are compared as text through errorOf, so the
 * exact wording of a message is held fixed too. Where a call has a limit, the input is made larger
 * than it and the note about the cut is checked along with the content.
 */
#include "../agents/FileTree.h"

#include "agents/ToolError.h"
#include "code/ProjectFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// The error text a call throws, or "no error".
template <typename Call>
QString errorOf(Call call)
{
    // Just ToolError is turned into text. Another exception type passes through and fails the
    // test, so it can't be mistaken for an expected error.
    try {
        call();
    } catch (const ToolError &error) {
        return error.errorDescription();
    }
    return u"no error"_s;
}

QStringList sorted(QStringList list)
{
    // The list was taken by value and detaches when begin() is called, so the caller's list keeps
    // its order.
    std::sort(list.begin(), list.end());
    return list;
}

// proj/ is the root; extra/ an extra folder.
class ProjectFilesTest : public ::testing::Test
{
protected:
    QString root() const { return files.path(u"proj"_s); }
    QStringList extras() const { return {files.path(u"extra"_s)}; }

    // GoogleTest builds a new fixture object for each test, so files made by one test are not seen
    // by the next.
    FileTree files;
};

TEST_F(ProjectFilesTest, ReadsTextAndSaysWhatItCut)
{
    // The cap and the note count bytes: 300000 go in, 200000 come back, then a blank line and the
    // note.
    files.file(u"proj/big.txt"_s, QByteArray(300000, 'x'));
    EXPECT_EQ(ProjectFiles::read(u"big.txt"_s, root(), {}),
              QString(200000, u'x') + u"\n\n[truncated: first 200000 of 300000 bytes]"_s);
    // The emoji takes four bytes, so the file has 199999 + 4 = 200003. A cut at 200000 would keep
    // one byte of it; that partial character is dropped, leaving 199999 letters, while the note
    // still names the byte limit.
    files.file(u"proj/cut.txt"_s, QByteArray(199999, 'x') + "\xf0\x9f\x98\x80");
    EXPECT_EQ(ProjectFiles::read(u"cut.txt"_s, root(), {}),
              QString(199999, u'x') + u"\n\n[truncated: first 200000 of 200003 bytes]"_s);
    files.file(u"proj/marked.md"_s, "\xEF\xBB\xBF# Notes\n");
    EXPECT_EQ(ProjectFiles::read(u"marked.md"_s, root(), {}), u"# Notes\n"_s) << "the byte-order mark is not text";

    // Byte 0x89 can't start a UTF-8 character, so the content is refused as text. The folder below
    // gets the same message as a missing path.
    files.file(u"proj/logo.png"_s, QByteArray("\x89PNG\r\n\x1a\n\xff\xff\xff", 11));
    files.folder(u"proj/sub"_s);
    EXPECT_EQ(errorOf([&] { (void)ProjectFiles::read(u"logo.png"_s, root(), {}); }),
              u"logo.png is not a UTF-8 text file."_s);
    EXPECT_EQ(errorOf([&] { (void)ProjectFiles::read(u"sub"_s, root(), {}); }), u"Nothing found at sub."_s);
    EXPECT_EQ(errorOf([&] { (void)ProjectFiles::read(u"gone.txt"_s, root(), {}); }),
              u"Nothing found at gone.txt."_s);
    EXPECT_EQ(errorOf([&] { (void)ProjectFiles::read(u"../x"_s, root(), {}); }),
              ToolError::outsideWorkspace(root()).errorDescription());
}

TEST_F(ProjectFilesTest, DisplaysPathsRelativeToRootOrHome)
{
    files.file(u"home/docs/a.txt"_s, "a");
    // This folder's name starts with "home" too. A plain prefix comparison would take it for a
    // part of the home and shorten it wrongly.
    files.file(u"homework/b.txt"_s, "b");
    files.file(u"proj/src/c.txt"_s, "c");
    // The target is relative, so it is resolved from the link's own folder, proj/.
    files.link(u"proj/link"_s, u"src/c.txt"_s);
    const QString home = files.path(u"home"_s);
    struct Row {
        const char *name;
        QString file;
        QString expected;
    };
    const Row rows[] = {
        {"below the root", files.path(u"proj/src/c.txt"_s), u"src/c.txt"_s},
        {"a link shows its target", files.path(u"proj/link"_s), u"src/c.txt"_s},
        {"below the home", files.path(u"home/docs/a.txt"_s), u"~/docs/a.txt"_s},
        {"a sibling of the home", files.path(u"homework/b.txt"_s), files.path(u"homework/b.txt"_s)},
        {"the home itself", home, u"~"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ProjectFiles::display(row.file, root(), home), row.expected);
    }
}

TEST_F(ProjectFilesTest, SearchesTextFilesIgnoringCase)
{
    // The second line has a tab and spaces around its text. The expected hit has neither, so lines
    // are trimmed before they are shown; numbering starts at 1.
    files.file(u"proj/a.swift"_s, "let x = 1\n\t  Let Y = 2  \nnothing\n");
    // These three files match the query but lie in folders the search skips, so a hit from them
    // would break the exact comparison below.
    files.file(u"proj/node_modules/m.js"_s, "let\n");
    files.file(u"proj/.hidden/h.txt"_s, "let\n");
    files.file(u"proj/target/t.rs"_s, "let\n");
    // The match comes after 2,000,000 other bytes, and no hit from this file is expected.
    files.file(u"proj/huge.log"_s, QByteArray(2 * 1000 * 1000, 'a') + "\nlet\n");
    files.file(u"extra/e.txt"_s, "LET it be\n");

    // With an empty path the project root is searched and the extra folder is not: e.txt also
    // contains the word but is missing here.
    EXPECT_EQ(ProjectFiles::search(u"LET"_s, u""_s, root(), extras(), 60),
              (QStringList{u"a.swift:1: let x = 1"_s, u"a.swift:2: Let Y = 2"_s}));
    // A file in the extra folder can be searched when named by its full path, and its hit shows
    // that full path because it isn't below the root.
    EXPECT_EQ(ProjectFiles::search(u"let"_s, files.path(u"extra/e.txt"_s), root(), extras(), 60),
              (QStringList{files.path(u"extra/e.txt"_s) + u":1: LET it be"_s}));
    // An empty query checks nothing, not even the path.
    EXPECT_EQ(ProjectFiles::search(u""_s, u"../../nowhere"_s, root(), extras(), 60), QStringList());
    EXPECT_EQ(errorOf([&] { (void)ProjectFiles::search(u"x"_s, u"gone"_s, root(), extras(), 60); }),
              u"Nothing found at gone."_s);

    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += "  hit " + QByteArray::number(i) + '\n';
    files.file(u"proj/many.txt"_s, many);
    const QStringList hits = ProjectFiles::search(u"hit"_s, u"many.txt"_s, root(), extras(), 60);
    ASSERT_EQ(hits.size(), 61);
    EXPECT_EQ(hits.at(59), u"many.txt:60: hit 59"_s);
    EXPECT_EQ(hits.at(60), u"[stopped at 60 matches]"_s);

    // Long lines are cut to their first 200 characters.
    files.file(u"proj/long.txt"_s, "match " + QByteArray(500, 'z'));
    // "match " takes 6 of the 200 characters, which leaves 194 of the 500 letters. The file name
    // and line number in front are not counted.
    EXPECT_EQ(ProjectFiles::search(u"match"_s, u"long.txt"_s, root(), extras(), 60),
              (QStringList{u"long.txt:1: match "_s + QString(194, u'z')}));
}

TEST_F(ProjectFilesTest, SearchEndsEarlyWhenCancelled)
{
    files.file(u"proj/a.txt"_s, "x\n");
    CancellationToken token;
    token.cancel();
    // The file does contain the query, so the empty result comes from the token. Cancelling gives
    // neither an error nor a note.
    EXPECT_EQ(ProjectFiles::search(u"x"_s, u""_s, root(), {}, 60, token), QStringList());
}

TEST_F(ProjectFilesTest, ListsFoldersWithoutSkippedOnes)
{
    files.file(u"proj/sub/a.txt"_s, "a");
    files.file(u"proj/sub/inner/b.txt"_s, "b");
    files.file(u"proj/sub/node_modules/m.js"_s, "m");
    files.file(u"proj/sub/.git/HEAD"_s, "ref");
    // Sorted first, so the test doesn't depend on the order of the listing. Folders end in a
    // slash, and paths start from the root, not from the listed folder.
    EXPECT_EQ(sorted(ProjectFiles::list(u"sub"_s, root(), {}, 200)),
              (QStringList{u"sub/a.txt"_s, u"sub/inner/"_s, u"sub/inner/b.txt"_s}));

    for (int i = 0; i < 500; ++i)
        files.file(u"proj/wide/f%1"_s.arg(i), "");
    const QStringList entries = ProjectFiles::list(u"wide"_s, root(), {}, 200);
    ASSERT_EQ(entries.size(), 201);
    EXPECT_EQ(entries.constLast(), u"[stopped at 200 entries; list a subfolder to see more]"_s);

    // Naming a file where a folder is needed gives the same error as a path that doesn't exist.
    EXPECT_EQ(errorOf([&] { (void)ProjectFiles::list(u"sub/a.txt"_s, root(), {}, 200); }),
              u"Nothing found at sub/a.txt."_s);
    EXPECT_EQ(errorOf([&] { (void)ProjectFiles::list(u"gone"_s, root(), {}, 200); }), u"Nothing found at gone."_s);
}

// Every link is listed by its own name, wherever it points: no path outside the folder is shown.
TEST_F(ProjectFilesTest, ListsLinksByTheirOwnNames)
{
    files.file(u"proj/sub/a.txt"_s, "a");
    files.file(u"outside/key"_s, "secret");
    files.link(u"proj/sub/to_key"_s, files.path(u"outside/key"_s));
    files.link(u"proj/sub/to_outside"_s, files.path(u"outside"_s));
    files.link(u"proj/sub/to_etc"_s, u"/etc"_s);
    files.link(u"proj/sub/to_a"_s, u"a.txt"_s);
    files.link(u"proj/sub/dangling"_s, u"gone"_s);
    const QStringList listed = ProjectFiles::list(u"sub"_s, root(), {}, 200);
    // Links to folders get no trailing slash and are not entered: outside/key never appears below
    // to_outside. The dangling link is listed as well.
    EXPECT_EQ(sorted(listed), (QStringList{u"sub/a.txt"_s, u"sub/dangling"_s, u"sub/to_a"_s, u"sub/to_etc"_s,
                                           u"sub/to_key"_s, u"sub/to_outside"_s}));
}
} // namespace
