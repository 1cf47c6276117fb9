/*
 * Puts ConfinedFiles through reads, writes, folder creation and folder opening on a temporary
 * tree, once with each of its two lookups. A path is first confined to a root, which gives a
 * ConfinedPath; the file operations then look it up on their own, and the tests change the tree in
 * between or build the location by hand to see that this second look holds. Refusals surface as
 * ToolError and ordinary file trouble as FileError, which refusalOf and fileErrorOf turn into
 * values to compare. The last test covers FileHandle, which owns the descriptors.
 */
#include "ConfinedPathForTests.h"
#include "FileTree.h"
#include "PrivateMounts.h"

#include "agents/ConfinedFiles.h"
#include "agents/ToolError.h"
#include "agents/VoduzoWorkspace.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
using Lookup = ConfinedFiles::Lookup;

// top/outside/{secret.txt, a.txt, notes.txt}   top/home/{.ssh/id_rsa, doc.txt}
// top/home/proj/{notes.txt, sub/a.txt}: the Voduzo folder
class ConfinedFilesTest : public ::testing::TestWithParam<Lookup>
{
protected:
    // Skipping in SetUp also skips the test body, so the kernel lookup is left out where openat2
    // is missing and the walk still runs.
    void SetUp() override
    {
        if (GetParam() == Lookup::Kernel && !ConfinedFiles::kernelLookupAvailable())
            GTEST_SKIP() << "openat2 is not available here";
        // The files outside share names with those in the project, so a lookup that followed a
        // swapped link would find a.txt or notes.txt and return the SECRET text instead of failing
        // for a missing file.
        files.file(u"outside/secret.txt"_s, "SECRET");
        files.file(u"outside/a.txt"_s, "SECRET-A");
        files.file(u"outside/notes.txt"_s, "SECRET-NOTES");
        files.file(u"home/.ssh/id_rsa"_s, "KEY");
        files.file(u"home/doc.txt"_s, "doc");
        files.file(u"home/proj/notes.txt"_s, "notes");
        files.file(u"home/proj/sub/a.txt"_s, "a");
    }

    QString project() const { return files.path(u"home/proj"_s); }
    QString home() const { return files.path(u"home"_s); }

    ConfinedPath confine(const QString &path, const QString &root) const
    {
        return ConfinedPathForTests::withLookup(VoduzoWorkspace::confine(path, root, {}, privateFiles), GetParam());
    }
    // Leaves out confine, so the path, base and root reach the file operations without its checks.
    ConfinedPath handMade(const QString &path, const QString &base, const QString &root) const
    {
        return ConfinedPathForTests::make(path, base, root, privateFiles, GetParam());
    }

    FileTree files;
    PrivateFiles privateFiles{{files.path(u"home"_s), files.path(u"home/.vantry"_s), u"app.vantry.Vantry"_s,
                               QString(), QString(), {}, QString()}};
};

// The description of the FileError the call throws, or a note that it threw none.
template <typename Call>
QString fileErrorOf(Call call)
{
    try {
        call();
    } catch (const FileError &error) {
        return error.errorDescription();
    }
    return u"(no file error)"_s;
}

// Returns the ToolError the call throws, or nothing if it returns normally. Another VantryError is
// reported as a test failure and also gives nothing, so a caller that asserts a refusal fails in
// both cases.
template <typename Call>
std::optional<ToolError> refusalOf(Call call)
{
    try {
        call();
    } catch (const ToolError &error) {
        return error;
    } catch (const VantryError &error) {
        ADD_FAILURE() << "expected a refusal, got: " << error.errorDescription().toStdString();
    }
    return std::nullopt;
}

// One change to the tree made after the path was confined. The name is more than a label: rows
// starting with "Voduzo folder" get an extra check of openParentFolder.
struct Swap {
    const char *name;
    QString path;
    bool rootIsHome;
    // Runs between confine and the file operations.
    std::function<void(const FileTree &)> swap;
};

TEST_P(ConfinedFilesTest, LinksSwappedInAfterConfineLeadNowhere)
{
    const Swap swaps[] = {
        {"parent folder becomes a link out", u"sub/a.txt"_s, false,
         [](const FileTree &t) {
             t.move(u"home/proj/sub"_s, u"home/proj/sub-old"_s);
             t.link(u"home/proj/sub"_s, t.path(u"outside"_s));
         }},
        {"file becomes a link out", u"notes.txt"_s, false,
         [](const FileTree &t) {
             t.remove(u"home/proj/notes.txt"_s);
             t.link(u"home/proj/notes.txt"_s, t.path(u"outside/secret.txt"_s));
         }},
        {"file becomes a relative link to a private file", u"doc.txt"_s, true,
         [](const FileTree &t) {
             t.remove(u"home/doc.txt"_s);
             t.link(u"home/doc.txt"_s, u".ssh/id_rsa"_s);
         }},
        {"missing parent appears as a link out", u"a.txt/../new/a.txt"_s, false,
         [](const FileTree &t) { t.link(u"home/proj/new"_s, t.path(u"outside"_s)); }},
        {"missing parents appear as a link out", u"deeper/than/ever.txt"_s, false,
         [](const FileTree &t) { t.link(u"home/proj/deeper"_s, t.path(u"outside"_s)); }},
        {"Voduzo folder becomes a link out", u"notes.txt"_s, false,
         [](const FileTree &t) {
             t.move(u"home/proj"_s, u"home/proj-old"_s);
             t.link(u"home/proj"_s, t.path(u"outside"_s));
         }},
        {"Voduzo folder replaced by another folder", u"notes.txt"_s, false,
         [](const FileTree &t) {
             // No link is involved here: a different real folder stands at the root's path.
             // Checking for links alone would not notice, so the root must be recognised as the
             // same folder.
             t.move(u"home/proj"_s, u"home/proj-old"_s);
             t.move(u"outside"_s, u"home/proj"_s);
         }},
        {"folder becomes a link that stays inside", u"sub/a.txt"_s, false,
         [](const FileTree &t) {
             t.move(u"home/proj/sub"_s, u"home/proj/sub2"_s);
             t.link(u"home/proj/sub"_s, u"sub2"_s);
         }},
    };
    for (const Swap &row : swaps) {
        SCOPED_TRACE(row.name);
        FileTree &t = files;
        // Each row starts from the same tree.
        t.remove(u"home/proj"_s);
        // Links left by earlier rows, such as new or deeper, went with the folder above; proj-old
        // needs its own removal, or the next move onto that name would meet it.
        t.remove(u"home/proj-old"_s);
        t.remove(u"home/doc.txt"_s);
        t.file(u"home/proj/notes.txt"_s, "notes");
        t.file(u"home/proj/sub/a.txt"_s, "a");
        t.file(u"home/doc.txt"_s, "doc");

        const QString root = row.rootIsHome ? home() : project();
        // Confined while the tree is still in order, so a refusal further down comes from the file
        // operations and not from confine.
        const ConfinedPath location = confine(row.path, root);
        row.swap(t);

        const auto expectRefused = [&](const std::optional<ToolError> &refusal) {
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->errorDescription(), ToolError::outsideWorkspace(root).errorDescription());
        };
        expectRefused(refusalOf([&] { (void)ConfinedFiles::readAll(location); }));
        expectRefused(refusalOf([&] { (void)ConfinedFiles::openForReading(location); }));
        expectRefused(refusalOf([&] {
            ConfinedFiles::makeParentFolders(location);
            ConfinedFiles::writeAtomically(location, "PWNED");
        }));
        expectRefused(refusalOf([&] { ConfinedFiles::writeAtomically(location, "PWNED"); }));
        // Where a single file was swapped, its parent is still the genuine folder and may be
        // opened. The call is therefore checked just for the rows that replace the root itself.
        if (QByteArray(row.name).startsWith("Voduzo folder"))
            expectRefused(refusalOf([&] { (void)ConfinedFiles::openParentFolder(location); }));

        // One row moved outside into the project's place. It goes back so that the checks below
        // and the next row find it under its own name.
        if (!t.exists(u"outside"_s))
            t.move(u"home/proj"_s, u"outside"_s);
        EXPECT_EQ(t.read(u"outside/secret.txt"_s), "SECRET");
        EXPECT_EQ(t.read(u"outside/a.txt"_s), "SECRET-A");
        EXPECT_EQ(t.read(u"outside/notes.txt"_s), "SECRET-NOTES");
        EXPECT_EQ(t.read(u"home/.ssh/id_rsa"_s), "KEY");
        EXPECT_EQ(files.entries(u"outside"_s), (QStringList{u"a.txt"_s, u"notes.txt"_s, u"secret.txt"_s}));
    }
}

TEST_P(ConfinedFilesTest, HandMadeLocationsCannotClimb)
{
    const QString root = project();
    // From top/home/proj, two steps up reach top, so the first row leads to
    // top/outside/secret.txt; the third enters sub first and needs three. The embedded null would
    // cut the path to notes.txt, an existing file, in a system call. The fifth has a base that is
    // relative and not below the root. The last adds 6000 characters, more than the 4096 Linux
    // takes in one path.
    const ConfinedPath rows[] = {
        handMade(root + u"/../../outside/secret.txt"_s, root, root),
        handMade(files.path(u"outside/secret.txt"_s), root, root),
        handMade(root + u"/sub/./../../../outside/secret.txt"_s, root, root),
        handMade(root + u"/notes.txt\0/x"_s, root, root),
        handMade(files.path(u"outside/secret.txt"_s), u"outside"_s, root),
        handMade(root + u"/a"_s.repeated(3000), root, root),
    };
    for (const ConfinedPath &row : rows) {
        SCOPED_TRACE(row.path().toStdString());
        const auto refusal = refusalOf([&] { (void)ConfinedFiles::readAll(row); });
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind(), ToolError::Kind::OutsideWorkspace);
        EXPECT_TRUE(refusalOf([&] { ConfinedFiles::writeAtomically(row, "PWNED"); }));
    }
    EXPECT_EQ(files.read(u"outside/secret.txt"_s), "SECRET");
}

TEST_P(ConfinedFilesTest, HandMadeLocationsOfPrivateFilesAreRefused)
{
    const QString key = files.path(u"home/.ssh/id_rsa"_s);
    // The first two differ in their base: home, and the private folder itself, so starting below
    // the private folder does not help. The third names .SSH in other letter case and a file that
    // does not exist; it is refused all the same.
    for (const ConfinedPath &row : {handMade(key, home(), home()), handMade(key, files.path(u"home/.ssh"_s), home()),
                                    handMade(files.path(u"home/.SSH/new"_s), home(), home())}) {
        SCOPED_TRACE(row.path().toStdString());
        const auto expectPrivate = [](const std::optional<ToolError> &refusal) {
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->kind(), ToolError::Kind::PrivateFile);
        };
        expectPrivate(refusalOf([&] { (void)ConfinedFiles::readAll(row); }));
        expectPrivate(refusalOf([&] { (void)ConfinedFiles::openFolder(row); }));
        expectPrivate(refusalOf([&] { (void)ConfinedFiles::openParentFolder(row); }));
        expectPrivate(refusalOf([&] { ConfinedFiles::makeParentFolders(row); }));
        expectPrivate(refusalOf([&] { ConfinedFiles::writeAtomically(row, "PWNED"); }));
    }
    EXPECT_EQ(files.read(u"home/.ssh/id_rsa"_s), "KEY");
    EXPECT_EQ(files.entries(u"home/.ssh"_s), QStringList{u"id_rsa"_s});
}

TEST_P(ConfinedFilesTest, APipeIsNeverOpenedForReading)
{
    const QString pipe = files.path(u"home/proj/pipe"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Every real open of the pipe shows as an event; looking at it through an O_PATH handle does not.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const FileHandle watchHandle(watch);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(pipe).constData(), IN_OPEN), 0);

    EXPECT_EQ(fileErrorOf([&] { (void)ConfinedFiles::readAll(confine(u"pipe"_s, project())); }),
              u"Could not open pipe: it is not a regular file."_s);
    char events[4096];
    // The descriptor is non-blocking, so an empty queue gives -1 with EAGAIN instead of waiting.
    // That means no open was recorded.
    EXPECT_EQ(::read(watch, events, sizeof(events)), -1);
    EXPECT_EQ(errno, EAGAIN);

    // The watch does see a reader.
    const FileHandle reader(::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // Without this counter-check, the silence above could also come from a watch that never
    // worked. O_NONBLOCK lets the reader open the pipe although no writer exists.
    EXPECT_GT(::read(watch, events, sizeof(events)), 0);
}

TEST_P(ConfinedFilesTest, ARewrittenFileIsNeverReadableByOthersWhileWritten)
{
    const ConfinedPath key = confine(u"key.txt"_s, project());
    files.file(u"home/proj/key.txt"_s, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(key.path()).constData(), 0600), 0);
    // The temporary file's permissions, seen from outside the moment it appears and at each write.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const FileHandle watchHandle(watch);
    // The watch is on the folder, because the temporary file's full name is not known before it
    // appears. This descriptor blocks, so the read in the loop waits for the writer thread.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(project()).constData(), IN_CREATE | IN_MODIFY), 0);

    // Sixteen mebibytes take a while to write, which leaves time to inspect the file while it is
    // still being filled.
    const QByteArray secret(16 * 1024 * 1024, 's');
    std::thread writer([&] { ConfinedFiles::writeAtomically(key, secret); });
    QList<uint> modes;
    alignas(inotify_event) char buffer[4096];
    for (bool done = false; !done;) {
        const ssize_t n = ::read(watch, buffer, sizeof(buffer));
        ASSERT_GT(n, 0);
        // One read may return several records of different lengths. Each header is followed by len
        // bytes of name, padded with nulls, so the step is the header plus len, and the name ends
        // at its first null.
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const QByteArray name(event->name);
            if (!name.startsWith(".vantry-write-"))
                continue;
            struct stat info {};
            // The file may have been renamed before this call; then stat fails and no mode is
            // noted.
            if (::stat(QFile::encodeName(project()).constData() + QByteArray("/") + name, &info) == 0)
                modes.append(info.st_mode & 07777);
            // Stop at the first write: later checks may find the file renamed already.
            done = done || (event->mask & IN_MODIFY);
        }
    }
    writer.join();
    // An empty list would let the loop below pass without having checked anything.
    ASSERT_FALSE(modes.isEmpty());
    for (const uint mode : std::as_const(modes))
        EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(files.read(u"home/proj/key.txt"_s), secret);

    // A new file gets what any file made here gets.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ConfinedFiles::writeAtomically(confine(u"fresh.txt"_s, project()), "fresh");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(files.path(u"home/proj/fresh.txt"_s)).constData(), &info), 0);
    // With a mask of 022 this is 0666 less the write bits of group and others, so 0644.
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

TEST_P(ConfinedFilesTest, ReadsFilesAndReportsWhatCannotBeRead)
{
    files.file(u"home/proj/empty.txt"_s, "");
    EXPECT_EQ(ConfinedFiles::readAll(confine(u"notes.txt"_s, project())), "notes");
    EXPECT_EQ(ConfinedFiles::readAll(confine(u"empty.txt"_s, project())), "");
    const QByteArray big(300000, 'x');
    files.file(u"home/proj/big.txt"_s, big);
    EXPECT_EQ(ConfinedFiles::readAll(confine(u"big.txt"_s, project())), big);

    ASSERT_EQ(::mkfifo(QFile::encodeName(files.path(u"home/proj/pipe"_s)).constData(), 0600), 0);
    // Messages name the last part of the path, so notes.txt/inner is reported as inner. A folder
    // can be opened and fails when it is read, hence "read" rather than "open" in its text.
    const struct {
        const char *path;
        QString description;
    } failures[] = {
        {"missing.txt", u"Could not open missing.txt: No such file or directory."_s},
        {"sub", u"Could not read sub: Is a directory."_s},
        {"notes.txt/inner", u"Could not open inner: Not a directory."_s},
        // A pipe would block the read until someone writes to it.
        {"pipe", u"Could not open pipe: it is not a regular file."_s},
    };
    for (const auto &row : failures) {
        const ConfinedPath location = confine(QString::fromUtf8(row.path), project());
        EXPECT_EQ(fileErrorOf([&] { (void)ConfinedFiles::readAll(location); }), row.description) << row.path;
    }
}

// With every descriptor taken the failure gives the system's reason, not another one.
TEST_P(ConfinedFilesTest, RunningOutOfDescriptorsSaysSo)
{
    const ConfinedPath location = confine(u"notes.txt"_s, project());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor as the limit: the next open fails, whichever it is.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit tight = saved;
    // The limit is one above the highest number allowed. If the lowest free descriptor is 5, a
    // limit of 5 permits 0 to 4, all of them taken.
    tight.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const QString description = fileErrorOf([&] { (void)ConfinedFiles::readAll(location); });
    // Restored before the result is compared, since this setting holds for the whole process and
    // later opens would fail as well.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(description, u"Could not open notes.txt: Too many open files."_s);
}

TEST_P(ConfinedFilesTest, WritesInOneStepKeepingPermissions)
{
    const ConfinedPath notes = confine(u"notes.txt"_s, project());
    // 0640 differs from the 0644 a new file would get under the usual mask of 022, so a kept mode
    // can be told from a fresh one.
    ASSERT_EQ(::chmod(QFile::encodeName(notes.path()).constData(), 0640), 0);
    ConfinedFiles::writeAtomically(notes, "new notes");
    EXPECT_EQ(files.read(u"home/proj/notes.txt"_s), "new notes");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(notes.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const ConfinedPath fresh = confine(u"made/up/folders/today.md"_s, project());
    ConfinedFiles::makeParentFolders(fresh);
    ConfinedFiles::makeParentFolders(fresh);
    ConfinedFiles::writeAtomically(fresh, "today");
    EXPECT_EQ(files.read(u"home/proj/made/up/folders/today.md"_s), "today");
    ConfinedFiles::writeAtomically(fresh, QByteArray());
    EXPECT_EQ(files.read(u"home/proj/made/up/folders/today.md"_s), "");

    // No temporary file is left beside what was written.
    EXPECT_EQ(files.entries(u"home/proj"_s), (QStringList{u"made"_s, u"notes.txt"_s, u"sub"_s}));
    EXPECT_EQ(files.entries(u"home/proj/made/up/folders"_s), QStringList{u"today.md"_s});

    // An empty path stands for the root itself, which is why its message names proj. The last row
    // shows that a write does not make missing folders; that is left to makeParentFolders.
    const struct {
        const char *path;
        QString description;
    } failures[] = {
        {"sub", u"Could not write sub: Is a directory."_s},
        {"", u"Could not write proj: Is a directory."_s},
        {"no/parent.txt", u"Could not write parent.txt: No such file or directory."_s},
    };
    for (const auto &row : failures) {
        const ConfinedPath location = confine(QString::fromUtf8(row.path), project());
        EXPECT_EQ(fileErrorOf([&] { ConfinedFiles::writeAtomically(location, "x"); }), row.description) << row.path;
    }
    EXPECT_FALSE(files.exists(u"home/proj/no"_s));
}

TEST_P(ConfinedFilesTest, OpensFoldersForListingAndTheFolderAbove)
{
    const FileHandle folder = ConfinedFiles::openFolder(confine(u"sub"_s, project()));
    struct stat info {};
    ASSERT_EQ(::fstat(folder.fd(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(ConfinedFiles::openFolder(confine(QString(), project())).isOpen());
    EXPECT_THROW((void)ConfinedFiles::openFolder(confine(u"notes.txt"_s, project())), FileError);

    const ConfinedPath a = confine(u"sub/a.txt"_s, project());
    const FileHandle parent = ConfinedFiles::openParentFolder(a);
    ASSERT_EQ(::fstatat(parent.fd(), QFile::encodeName(a.fileName()).constData(), &info, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_THROW((void)ConfinedFiles::openParentFolder(confine(QString(), project())), FileError);
}

// A mount point below the allowed folder (a bind mount of a folder or of a file) may show any place
// of the system inside it; neither lookup crosses one.
TEST_P(ConfinedFilesTest, MountPointsBelowTheFolderAreNotCrossed)
{
    // The mounts below need a private setting. Outside it the test hands itself to
    // runCurrentTestInside and returns; the rest of the body runs where inside() is true.
    if (!privatemounts::inside()) {
        privatemounts::runCurrentTestInside();
        return;
    }
    files.folder(u"home/proj/mounted"_s);
    files.file(u"home/proj/shown.txt"_s, "placeholder");
    privatemounts::Binds binds;
    binds.add(files.path(u"outside"_s), files.path(u"home/proj/mounted"_s));
    binds.add(files.path(u"outside/secret.txt"_s), files.path(u"home/proj/shown.txt"_s));
    const auto read = [](const ConfinedPath &location) { (void)ConfinedFiles::readAll(location); };
    const auto write = [](const ConfinedPath &location) { ConfinedFiles::writeAtomically(location, "x"); };
    const struct {
        const char *name;
        QString path;
        std::function<void(const ConfinedPath &)> call;
    } rows[] = {
        {"read a file below a folder mount", u"mounted/secret.txt"_s, read},
        {"read a file mount", u"shown.txt"_s, read},
        {"list a folder mount", u"mounted"_s,
         [](const ConfinedPath &location) { (void)ConfinedFiles::openFolder(location); }},
        {"write below a folder mount", u"mounted/new.txt"_s, write},
        {"create folders below a folder mount", u"mounted/deeper/new.txt"_s,
         [](const ConfinedPath &location) { ConfinedFiles::makeParentFolders(location); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // confine stands outside refusalOf, so it has to accept the path; the refusal must come
        // from the file operation.
        const ConfinedPath location = confine(row.path, project());
        const std::optional<ToolError> refusal = refusalOf([&] { row.call(location); });
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind(), ToolError::Kind::OutsideWorkspace);
    }
    // A file mount cannot be replaced: the system refuses to move a file over it.
    EXPECT_THROW(write(confine(u"shown.txt"_s, project())), VantryError);
    // The same three names as at the start: new.txt and deeper were not made through the mount.
    EXPECT_EQ(files.entries(u"outside"_s), (QStringList{u"a.txt"_s, u"notes.txt"_s, u"secret.txt"_s}));
    EXPECT_EQ(files.read(u"outside/secret.txt"_s), "SECRET");
    EXPECT_EQ(files.entries(u"home/proj"_s), (QStringList{u"mounted"_s, u"notes.txt"_s, u"shown.txt"_s, u"sub"_s}));
    // Beside them the folder works as ever.
    EXPECT_EQ(ConfinedFiles::readAll(confine(u"sub/a.txt"_s, project())), "a");
}

// Runs each TEST_P above once per lookup and ends the test names in kernel or walk.
INSTANTIATE_TEST_SUITE_P(Lookups, ConfinedFilesTest, ::testing::Values(Lookup::Kernel, Lookup::DescriptorWalk),
                         [](const auto &info) { return info.param == Lookup::Kernel ? "kernel" : "walk"; });

TEST(FileHandle, ClosesOnceAndHandsOver)
{
    int fd = ::open("/", O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FileHandle first(fd);
    FileHandle second(std::move(first));
    // Only one handle may own the descriptor after a move, or it would be closed twice.
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(second.fd(), fd);
    const int released = second.release();
    EXPECT_FALSE(second.isOpen());
    // F_GETFD succeeds only on an open descriptor, so the flag proves it survived the release; the
    // -1 further down proves that the new owner closed it.
    EXPECT_EQ(::fcntl(released, F_GETFD), FD_CLOEXEC);
    { FileHandle owner(released); }
    EXPECT_EQ(::fcntl(released, F_GETFD), -1);
}
} // namespace
