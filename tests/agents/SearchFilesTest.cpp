/*
 * Checks the project text search and the pieces under it: the folder walk, the reading of small
 * files and the quick caseless scan. The fixture builds a temporary tree with a project, a home
 * and an outside folder, and tests put links, pipes, private places and odd names into it.
 * Expected hits have the form path:line: text, with paths relative to the project. Other tests
 * call the walk, the reader or the scan directly, to pin down rules that a whole search would not
 * show clearly.
 */
#include "FileTree.h"

#include "agents/CaselessScan.h"
#include "agents/FolderWalk.h"
#include "agents/PrivateFiles.h"
#include "agents/TextFiles.h"
#include "agents/ToolError.h"
#include "code/ProjectFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// proj/ is the folder searched and home/ the user's home; outside/ is neither.
class SearchFilesTest : public ::testing::Test
{
protected:
    SearchFilesTest()
    {
        files.folder(u"proj"_s);
        files.folder(u"home"_s);
        files.file(u"outside/secret.txt"_s, "needle outside\n");
    }

    PrivateFiles privateFiles(const QStringList &own = {}) const
    {
        // Home and the app's folder lie inside the temporary tree, so the real user's files play
        // no part. The list passed in adds further private places.
        return PrivateFiles({files.path(u"home"_s), files.path(u"home/.vantry"_s), u"app.vantry.Vantry"_s, QString(),
                             QString(), own, QString()});
    }
    QStringList search(const QString &query, const PrivateFiles &places, int limit = 80) const
    {
        return ProjectFiles::search(query, QString(), files.path(u"proj"_s), {}, limit, places);
    }
    static QStringList sorted(QStringList lines)
    {
        // Hits come in the order folders are listed, which depends on the file system. Sorting
        // makes comparison stable and keeps duplicates.
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // A file named by its bytes, which Qt could not name (nor remove with the temporary folder).
    std::shared_ptr<const QByteArray> rawFile(const QByteArray &relative, const QByteArray &content) const
    {
        // The deleter removes the file, so the caller must keep the returned pointer for as long
        // as the file is needed. A local in a test goes before the fixture's tree does.
        auto path = std::shared_ptr<const QByteArray>(
            new QByteArray(QFile::encodeName(files.top()) + '/' + relative),
            [](const QByteArray *made) {
                ::unlink(made->constData());
                delete made;
            });
        const int fd = ::open(path->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // A fatal assertion needs a function returning void, so this one records the failure and
        // carries on.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
        return path;
    }
    FileHandle openFolder(const QString &relative) const
    {
        // O_DIRECTORY makes the open fail for anything but a folder.
        return FileHandle(::open(QFile::encodeName(files.path(relative)).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    FileTree files;
};

TEST_F(SearchFilesTest, LinksAreFollowedOnlyToFilesInsideTheFolder)
{
    files.file(u"proj/a.txt"_s, "needle a\n");
    files.file(u"proj/sub/b.txt"_s, "needle b\n");
    files.file(u"proj/.env"_s, "needle env\n");
    // Accounts for the second a.txt hit expected below: one from the file, one through this link.
    files.link(u"proj/link_in"_s, u"a.txt"_s);
    // Adds no second .env hit: the hidden file is searched under its own name but not through a
    // link.
    files.link(u"proj/link_hidden"_s, u".env"_s);
    files.link(u"proj/link_out"_s, u"../outside/secret.txt"_s);
    files.link(u"proj/linkdir_in"_s, u"sub"_s);
    files.link(u"proj/linkdir_out"_s, u"../outside"_s);
    files.link(u"proj/dangling"_s, u"missing.txt"_s);
    // Relative to proj/sub, so two steps up reach the top of the tree. The check on leaving the
    // folder must hold below the first level too.
    files.link(u"proj/sub/up"_s, u"../../outside/secret.txt"_s);

    // A link to a file inside shows the file's own path; a linked folder is never entered.
    EXPECT_EQ(sorted(search(u"NEEDLE"_s, privateFiles())),
              (QStringList{u".env:1: needle env"_s, u"a.txt:1: needle a"_s, u"a.txt:1: needle a"_s,
                           u"sub/b.txt:1: needle b"_s}));
}

TEST_F(SearchFilesTest, PrivatePlacesInsideTheFolderAreNotSearched)
{
    files.file(u"proj/vault/v.txt"_s, "needle\n");
    files.file(u"proj/vault/deep/d.txt"_s, "needle\n");
    files.file(u"proj/notes/token.txt"_s, "needle\n");
    files.file(u"proj/notes/plain.txt"_s, "needle\n");
    files.file(u"proj/keys/k.txt"_s, "needle\n");
    files.file(u"proj/open.txt"_s, "needle\n");
    files.link(u"proj/to_vault"_s, u"vault/v.txt"_s);
    // A private place named by a link leads into the folder.
    files.link(u"home/keys"_s, files.path(u"proj/keys"_s));
    // VAULT differs in case from the folder on disk and still covers it, with everything beneath.
    // The second entry hides a single file, leaving its neighbour plain.txt searchable.
    const PrivateFiles places = privateFiles(
        {files.path(u"proj/VAULT"_s), files.path(u"proj/notes/token.txt"_s), files.path(u"home/keys"_s)});

    EXPECT_EQ(sorted(search(u"needle"_s, places)),
              (QStringList{u"notes/plain.txt:1: needle"_s, u"open.txt:1: needle"_s}));
    // Searching a subfolder still reports paths from the project folder, not from the subfolder.
    EXPECT_EQ(ProjectFiles::search(u"needle"_s, u"notes"_s, files.path(u"proj"_s), {}, 80, places),
              QStringList{u"notes/plain.txt:1: needle"_s});
    // Naming a private folder outright is an error, while a wider search passes over it silently.
    try {
        (void)ProjectFiles::search(u"needle"_s, u"vault"_s, files.path(u"proj"_s), {}, 80, places);
        ADD_FAILURE() << "a private folder was searched";
    } catch (const ToolError &error) {
        EXPECT_EQ(error.kind(), ToolError::Kind::PrivateFile);
    }
}

TEST_F(SearchFilesTest, OnlyTextFilesUpToTheSizeLimitAreSearchedAndNothingWaits)
{
    const QByteArray tail = "\nneedle\n";
    files.file(u"proj/largest.txt"_s, QByteArray(999999 - tail.size(), 'x') + tail);
    files.file(u"proj/too_large.txt"_s, QByteArray(1000000 - tail.size(), 'x') + tail);
    // The bytes FF FE are not valid UTF-8, so the whole file is passed over although its first
    // line matches. The length 9 counts 7 bytes of text and these two.
    files.file(u"proj/binary.dat"_s, QByteArray("needle\n\xff\xfe", 9));
    files.file(u"proj/empty.txt"_s, QByteArray());
    // Opening a pipe for reading normally blocks until a writer appears, so a search that did so
    // would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.path(u"proj/pipe"_s)).constData(), 0600), 0);

    EXPECT_EQ(search(u"needle"_s, privateFiles()), QStringList{u"largest.txt:2: needle"_s});
}

TEST_F(SearchFilesTest, NamesAreReadAsTheSystemGivesThem)
{
    // FF cannot occur in UTF-8, so the name is shown with that byte escaped. The variable keeps
    // the file alive until the test ends.
    const auto bad = rawFile("proj/bad\xFF.txt", "needle\n");
    // Spaces at either end belong to the name; trimming them would point to a file that does not
    // exist.
    files.file(u"proj/trailing.txt "_s, "needle\n");
    files.file(u"proj/ leading.txt"_s, "needle\n");

    EXPECT_EQ(sorted(search(u"needle"_s, privateFiles())),
              (QStringList{u" leading.txt:1: needle"_s, u"bad\\xFF.txt:1: needle"_s, u"trailing.txt :1: needle"_s}));
}

TEST_F(SearchFilesTest, LettersMatchInEveryCaseTheirLowerCaseHas)
{
    // U+212A, the Kelvin sign, lowers to a plain k.
    files.file(u"proj/kelvin.txt"_s, "300 \u212Aelvin\n");
    // U+0130 lowers to i followed by a combining dot, so "xi" matches the start of the lowered
    // line.
    files.file(u"proj/dotted.txt"_s, "X\u0130Y\n");
    files.file(u"proj/ecole.txt"_s, "\u00C9COLE\n");
    files.file(u"proj/strasse.txt"_s, "Stra\u00DFe\n");
    struct Row {
        QString query;
        QStringList expected;
    };
    const Row rows[] = {
        {u"KELVIN"_s, {u"kelvin.txt:1: 300 \u212Aelvin"_s}},
        {u"xi"_s, {u"dotted.txt:1: X\u0130Y"_s}},
        {u"\u00E9cole"_s, {u"ecole.txt:1: \u00C9COLE"_s}},
        {u"\u00C9COLE"_s, {u"ecole.txt:1: \u00C9COLE"_s}},
        // Lower case, not case folding: "ß" stays itself.
        {u"STRASSE"_s, {}},
        {u"stra\u00DF"_s, {u"strasse.txt:1: Stra\u00DFe"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.query.toStdString());
        EXPECT_EQ(search(row.query, privateFiles()), row.expected);
    }
}

// The walk stops after 3,000 entries that are not folders (links included), in the order the
// folders list them, the same order a listing shows.
TEST_F(SearchFilesTest, SearchesTheFirst3000FilesInListingOrder)
{
    // With the link and z.txt this makes 3,002 entries that are not folders, so two fall beyond
    // the limit whatever the order.
    for (int i = 0; i < 3000; ++i)
        files.file(u"proj/many/f%1.txt"_s.arg(i), "needle\n");
    files.link(u"proj/many/out"_s, u"../../outside/secret.txt"_s);
    files.file(u"proj/last/z.txt"_s, "needle\n");

    QStringList expected;
    int entries = 0;
    // The limit of 5,000 exceeds the number of entries, so the listing itself is not cut short.
    for (const QString &line : ProjectFiles::list(QString(), files.path(u"proj"_s), {}, 5000)) {
        if (line.endsWith(u'/'))
            continue;
        if (++entries > 3000)
            break;
        // The link out of the folder counts, and is listed by its name, but is never searched.
        if (line != u"many/out"_s)
            expected.append(line + u":1: needle"_s);
    }
    // At most one of the first 3,000 entries is the link, which leaves at least 2,999 hits.
    ASSERT_GE(expected.size(), 2999);
    // The limit on hits is raised as well; the helper's default of 80 would end the search early.
    EXPECT_EQ(search(u"needle"_s, privateFiles(), 5000), expected);
}

TEST_F(SearchFilesTest, ReadingInAFolderRefusesWhatIsNotAPlainFile)
{
    files.file(u"proj/three.txt"_s, "abc");
    files.file(u"proj/four.txt"_s, "abcd");
    files.file(u"proj/empty.txt"_s, QByteArray());
    files.folder(u"proj/folder"_s);
    files.link(u"proj/link"_s, u"three.txt"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.path(u"proj/pipe"_s)).constData(), 0600), 0);
    const FileHandle folder = openFolder(u"proj"_s);
    ASSERT_TRUE(folder.isOpen());
    struct Row {
        const char *name;
        // No value means the read was refused, which differs from an empty file, read as zero
        // bytes.
        std::optional<QByteArray> expected;
    };
    const Row rows[] = {
        {"three.txt", QByteArray("abc")}, {"empty.txt", QByteArray()}, {"four.txt", std::nullopt},
        {"folder", std::nullopt},         {"link", std::nullopt},      {"pipe", std::nullopt},
        {"missing", std::nullopt},
    };
    QByteArray buffer;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // With a limit of 3, "abc" is read and "abcd" is refused rather than cut. The link is
        // refused even though its target would be accepted.
        const auto read = TextFiles::readSmallFileIn(folder.fd(), row.name, 3, buffer);
        ASSERT_EQ(read.has_value(), row.expected.has_value());
        if (read) {
            EXPECT_EQ(read->toByteArray(), *row.expected);
        }
    }
}

// What a search does with each entry: a folder swapped for a link after it was listed is not
// entered, and a file swapped for a link or a pipe is not read.
TEST_F(SearchFilesTest, EntriesSwappedDuringTheWalkCannotLeadOutside)
{
    files.file(u"proj/sub/inner.txt"_s, "inner\n");
    files.file(u"proj/a.txt"_s, "a\n");
    files.file(u"proj/b.txt"_s, "b\n");
    QStringList visited;
    QStringList read;
    QByteArray buffer;
    // The callback runs after an entry is listed and before it is entered or read, so swapping
    // files inside it hits exactly that gap.
    FolderWalk::walk(
        openFolder(u"proj"_s),
        [&](const FolderWalk::Entry &entry) {
            visited.append(entry.relative);
            if (entry.relative == u"sub"_s) {
                files.move(u"proj/sub"_s, u"proj/.sub_was"_s);
                files.link(u"proj/sub"_s, files.path(u"outside"_s));
            } else if (entry.relative == u"a.txt"_s) {
                files.remove(u"proj/a.txt"_s);
                files.link(u"proj/a.txt"_s, files.path(u"outside/secret.txt"_s));
            } else if (entry.relative == u"b.txt"_s) {
                files.remove(u"proj/b.txt"_s);
                EXPECT_EQ(::mkfifo(QFile::encodeName(files.path(u"proj/b.txt"_s)).constData(), 0600), 0);
            }
            if (entry.isFile) {
                // Reads by the open folder and the raw name, not by a full path that would be
                // resolved again from the top.
                if (const auto bytes = TextFiles::readSmallFileIn(entry.folder, entry.systemName, 1000, buffer))
                    read.append(entry.relative + u'=' + QString::fromUtf8(*bytes));
            }
            return FolderWalk::Step::Continue;
        },
        {});
    // Shows that the swap of the folder took place; without it the next check could pass for
    // nothing.
    EXPECT_TRUE(visited.contains(u"sub"_s));
    EXPECT_FALSE(std::any_of(visited.cbegin(), visited.cend(),
                             [](const QString &entry) { return entry.startsWith(u"sub/"_s); }))
        << visited.join(u' ').toStdString();
    // Both files were replaced before the read, one by a link and one by a pipe, so neither may
    // yield content.
    EXPECT_EQ(read, QStringList());
}

TEST(CaselessScan, FindsTheQueryInAnyCaseOfItsAsciiLetters)
{
    struct Row {
        const char *name;
        QString query;
        QByteArray bytes;
        bool expected;
    };
    // The scan answers only whether a hit is possible, so true may be a false alarm but false must
    // be certain. For a query with other letters it looks for the longest ASCII run: "cole" in
    // "école". The row with @[ and `{ matters because those characters differ by 32, just as
    // letter cases do, yet must not match.
    const Row rows[] = {
        {"same case", u"needle"_s, "a needle here", true},
        {"other case", u"needle"_s, "NeEdLe", true},
        {"at the start", u"abc"_s, "ABCxyz", true},
        {"at the end", u"xyz"_s, "abcXYZ", true},
        {"missing", u"needle"_s, "a needl e here", false},
        {"shorter than the query", u"needle"_s, "need", false},
        {"empty bytes", u"n"_s, "", false},
        {"a single letter", u"q"_s, "aaaaQ", true},
        {"repeated letters", u"aab"_s, "aaaaaaab", true},
        {"punctuation kept", u"a-b"_s, "A_B", false},
        {"non-letters are not folded", u"@["_s, "`{", false},
        {"the longest ASCII run of a query with other letters", u"\u00e9cole"_s, "\xc3\x89" "COLE", true},
        {"that run missing", u"\u00e9cole"_s, "\xc3\x89" "COL", false},
        {"a query without ASCII lets everything through", u"\u00e9"_s, "abc", true},
        {"a dotted capital I lowers to i", u"xi"_s, "X\xc4\xb0", true},
        {"a Kelvin sign lowers to k", u"kelvin"_s, "\xe2\x84\xaa" "ELVIN", true},
        {"a Kelvin sign is no other letter", u"xyz"_s, "\xe2\x84\xaa", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CaselessScan(row.query).mayContain(row.bytes), row.expected);
    }
}

// The scan is sound only while lowering gives ASCII from no character beyond ASCII but the ones
// it lists; a Qt whose tables differ must fail here rather than miss hits.
TEST(CaselessScan, ListsEveryCharacterWhoseLowerCaseHoldsAscii)
{
    QList<QByteArray> found;
    for (char32_t code = 0x80; code <= 0x10FFFF; ++code) {
        // Surrogates are halves of UTF-16 pairs and not characters, so they are left out.
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        const QString lowered = QString::fromUcs4(&code, 1).toLower();
        // One ASCII character in the lowered text is enough, since lowering can give several
        // characters, as U+0130 does.
        if (std::any_of(lowered.cbegin(), lowered.cend(), [](QChar c) { return c.unicode() < 0x80; }))
            found.append(QString::fromUcs4(&code, 1).toUtf8());
    }
    QList<QByteArray> listed;
    for (const CaselessScan::AsciiLowering &character : CaselessScan::asciiLowering()) {
        listed.append(character.utf8.toByteArray());
        EXPECT_TRUE(QString::fromUtf8(character.utf8).toLower().contains(QLatin1Char(character.letter)));
    }
    // The comparison includes order: found runs by ascending code point, so the list must too.
    EXPECT_EQ(found, listed);
    // Within ASCII only A to Z may change, each by 32: A is 65 and becomes 97, a.
    for (int c = 0; c < 0x80; ++c) {
        const QString lowered = QString(QLatin1Char(char(c))).toLower();
        EXPECT_EQ(lowered, QString(QLatin1Char(char(c >= 'A' && c <= 'Z' ? c + 32 : c))));
    }
}
} // namespace
