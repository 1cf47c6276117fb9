#include "agents/ConfinedFiles.h"

#include "agents/RealPaths.h"
#include "agents/ToolError.h"
#include "core/Errors.h"
#include "core/EscapedNames.h"
#include "core/Log.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <cerrno>

using namespace Qt::StringLiterals;

FileHandle::~FileHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FileHandle::FileHandle(FileHandle &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

int FileHandle::release()
{
    return std::exchange(m_fd, -1);
}

namespace ConfinedFiles {
namespace {
bool probeKernelLookup()
{
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // Container filters may answer ENOSYS or EPERM instead of running the call.
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof(how));
    if (fd < 0) {
        logLine(u"ConfinedFiles", u"The kernel offers no beneath-lookup; files are opened one folder at a time."_s);
        return false;
    }
    ::close(int(fd));
    return true;
}


// A descriptor or a negative errno.
using Opened = int;

Opened failed()
{
    return -errno;
}

// A call's descriptor, or its failure as a negative errno: -1 is no reason.
Opened orErrno(int fd)
{
    return fd < 0 ? failed() : fd;
}

bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != "..";
}

// Whether a lookup may pass mount points: on its way to an allowed folder it must, below one it
// may not.
enum class Mounts { Cross, Stay };

Opened kernelOpen(int dirfd, const QByteArray &relative, int flags, mode_t mode, Mounts mounts)
{
    open_how how{};
    how.flags = quint64(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    if (mounts == Mounts::Stay)
        how.resolve |= RESOLVE_NO_XDEV;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dirfd, relative.constData(), &how, sizeof(how));
        if (fd >= 0)
            return Opened(fd);
        // EAGAIN: a rename raced the lookup and the kernel would rather we ask again.
        if ((errno != EAGAIN && errno != EINTR) || attempt == 8)
            return failed();
    }
}

// One folder at a time; a link anywhere gives ELOOP, a name that could climb or a mount point
// below the start (when staying) gives EXDEV.
Opened walkOpen(int dirfd, const QByteArray &relative, int flags, mode_t mode, Mounts mounts)
{
    if (relative == ".")
        return orErrno(::openat(dirfd, ".", flags | O_CLOEXEC));
    const auto crossed = [mounts](int from, int to) { return mounts == Mounts::Stay && !onSameMount(from, to); };
    const QList<QByteArray> names = relative.split('/');
    FileHandle current;
    int at = dirfd;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray &name = names.at(i);
        if (!isPlainName(name))
            return -EXDEV;
        const bool last = i == names.size() - 1;
        struct stat info {};
        if (::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode))
                return -ELOOP;
        } else if (!last || errno != ENOENT || !(flags & O_CREAT)) {
            return failed();
        }
        if (last) {
            int fd;
            do {
                fd = ::openat(at, name.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
            } while (fd < 0 && errno == EINTR);
            if (fd >= 0 && crossed(at, fd)) {
                ::close(fd);
                return -EXDEV;
            }
            return orErrno(fd);
        }
        // O_NOFOLLOW with O_DIRECTORY refuses a link that replaced the folder since fstatat.
        const int next = ::openat(at, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return failed();
        FileHandle opened(next);
        if (crossed(at, next))
            return -EXDEV;
        current = std::move(opened);
        at = next;
    }
    return -EINVAL;
}

Opened openBeneath(const ConfinedPath &location, int dirfd, const QByteArray &relative, int flags,
                   mode_t mode = 0, Mounts mounts = Mounts::Stay)
{
    const QByteArray path = relative.isEmpty() ? QByteArray(".") : relative;
    return location.lookup() == Lookup::Kernel && kernelLookupAvailable()
        ? kernelOpen(dirfd, path, flags, mode, mounts)
        : walkOpen(dirfd, path, flags, mode, mounts);
}

[[noreturn]] void fail(const ConfinedPath &location, const QString &action, int error)
{
    if (error == ELOOP || error == EXDEV)
        throw ToolError::outsideWorkspace(location.workspace());
    throw FileError(action, location.shownName(), error);
}

FileHandle checked(Opened opened, const ConfinedPath &location, const QString &action)
{
    if (opened < 0)
        fail(location, action, -opened);
    return FileHandle(opened);
}

QByteArray relativeOf(const ConfinedPath &location)
{
    const QByteArray relative = text::encodedName(location.relativePath());
    if (relative.contains('\0') || relative.size() > PATH_MAX)
        throw ToolError::outsideWorkspace(location.workspace());
    return relative;
}

// The allowed folder, reached from "/" with no link on the way and checked to be the folder that
// was chosen: its real path was taken when the location was confined, so a link there now means
// it was replaced since, and so does another folder's identity. Every operation starts here, so a
// private location is refused here too, whoever made it.
FileHandle openBase(const ConfinedPath &location, const QString &action)
{
    if (!location.base().startsWith(u'/') || !RealPaths::isWithin(location.path(), location.base()))
        throw ToolError::outsideWorkspace(location.workspace());
    if (location.privateFiles().isPrivate(location.path()))
        throw ToolError::privateFile(location.path());
    FileHandle top = checked(orErrno(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), location, action);
    const QByteArray below = text::encodedName(QStringView(location.base()).mid(1));
    FileHandle base =
        below.isEmpty() ? std::move(top)
                        : checked(openBeneath(location, top.fd(), below, O_PATH | O_DIRECTORY, 0, Mounts::Cross),
                                  location, action);
    struct stat info {};
    if (::fstat(base.fd(), &info) != 0)
        fail(location, action, errno);
    if (FolderIdentity{quint64(info.st_dev), quint64(info.st_ino)} != location.baseIdentity())
        throw ToolError::outsideWorkspace(location.workspace());
    return base;
}

// The folder holding the location and the location's own name.
std::pair<FileHandle, QByteArray> openParent(const ConfinedPath &location, const QString &action)
{
    const QByteArray relative = relativeOf(location);
    if (relative.isEmpty())
        throw FileError(action, location.shownName(), EISDIR);
    FileHandle base = openBase(location, action);
    const qsizetype slash = relative.lastIndexOf('/');
    if (slash < 0)
        return {std::move(base), relative};
    FileHandle parent = checked(openBeneath(location, base.fd(), relative.left(slash), O_PATH | O_DIRECTORY),
                                location, action);
    return {std::move(parent), relative.mid(slash + 1)};
}

// The identity of an open file; none when it cannot be read.
std::optional<FolderIdentity> openIdentity(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return FolderIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

bool writeFully(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The process's umask, read without changing it (umask() would, for every thread at once).
mode_t currentUmask()
{
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

QByteArray temporaryName()
{
    return ".vantry-write-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

// What a write may take the name from: whatever file has it, no file, or only the file that was read.
enum class Over { Anything, Nothing, FileRead };

// How the new file took its name: in exchange for the old one (which then has the temporary name),
// after the old one was taken aside to a name of its own, as a new file, or over the old one where
// the file system cannot exchange.
struct Placed {
    enum class How { Exchanged, AfterTakingAside, Created, Replaced } how;
    // Where the old file went, for the first two.
    QByteArray aside;
};

bool sameFile(int folder, const QByteArray &name, const struct stat &file)
{
    struct stat now {};
    return ::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == file.st_dev
        && now.st_ino == file.st_ino;
}

// Removes the name only while it is still that file: whatever took its place is someone else's.
void removeIfSame(int folder, const QByteArray &name, const struct stat &file)
{
    if (sameFile(folder, name, file))
        ::unlinkat(folder, name.constData(), 0);
}

int renameBetween(int folder, const QByteArray &from, const QByteArray &to, unsigned int flags)
{
    return int(::syscall(SYS_renameat2, folder, from.constData(), folder, to.constData(), flags));
}

bool cannotExchange(int error)
{
    return error == EINVAL || error == ENOSYS;
}

FileStamp stampOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), qint64(info.st_mtim.tv_sec),
            qint64(info.st_mtim.tv_nsec)};
}

// Gives `from` the name `to` only while no file has it.
bool renameToFreeName(int folder, const QByteArray &from, const QByteArray &to)
{
    if (renameBetween(folder, from, to, RENAME_NOREPLACE) == 0)
        return true;
    if (!cannotExchange(errno))
        return false;
    // Without the flag: a link fails rather than replace what is there.
    if (::linkat(folder, from.constData(), folder, to.constData(), 0) != 0)
        return false;
    ::unlinkat(folder, from.constData(), 0);
    return true;
}

// Moves the file at the name to a private name in the same folder; that name, or none (errno says
// why).
std::optional<QByteArray> takeAside(int folder, const QByteArray &name)
{
    for (int attempt = 0;; ++attempt) {
        QByteArray aside = temporaryName();
        if (renameToFreeName(folder, name, aside))
            return aside;
        if (errno != EEXIST || attempt == 8)
            return std::nullopt;
    }
}

// Gives a file taken aside its name back. A file that took the name meanwhile is newer and keeps
// it; the one aside then stays where it is, and the log says where.
void putBack(int folder, const QByteArray &aside, const QByteArray &name)
{
    if (renameToFreeName(folder, aside, name))
        return;
    logLine(u"ConfinedFiles",
            u"A file that changed meanwhile could not get its name back, which another file took; it is kept "
            u"beside it as "_s + QString::fromLatin1(aside),
            LogLevel::Warning);
}

// 0 when the file now under `aside` is the one that was read and holds exactly what was read, -1
// when it is another one or changed, else the system's error. Fills `info` with what it found.
int compareAside(int folder, const QByteArray &aside, const ReadFile &read, struct stat &info)
{
    int fd;
    do {
        fd = ::openat(folder, aside.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ELOOP ? -1 : errno;
    const FileHandle file(fd);
    if (::fstat(fd, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode) || stampOf(info) != read.stamp)
        return -1;
    // A write into the file itself may keep its size and, within one tick of the clock, its time:
    // the bytes tell.
    qsizetype at = 0;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        if (n > read.bytes.size() - at || std::memcmp(read.bytes.constData() + at, chunk, size_t(n)) != 0)
            return -1;
        at += n;
    }
    if (at != read.bytes.size())
        return -1;
    // A write into a part already compared shows in the time, where the clock has moved on.
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return errno;
    return stampOf(now) == read.stamp ? 0 : -1;
}

// Gives the written temporary file the name. An old file is exchanged, so that it stays whole until
// the write is known to stand; a new one never replaces a file that appeared meanwhile, and a write
// over the file that was read never replaces another one.
std::optional<Placed> place(int folder, const QByteArray &temporary, const QByteArray &name, bool replacing,
                            Over over)
{
    using How = Placed::How;
    if (replacing) {
        if (renameBetween(folder, temporary, name, RENAME_EXCHANGE) == 0)
            return Placed{How::Exchanged, temporary};
        if (cannotExchange(errno) && over == Over::FileRead) {
            // The old file goes aside first, to be compared there; the new one takes only a free name.
            const std::optional<QByteArray> aside = takeAside(folder, name);
            if (!aside)
                return std::nullopt;
            if (renameToFreeName(folder, temporary, name))
                return Placed{How::AfterTakingAside, *aside};
            const int error = errno;
            putBack(folder, *aside, name);
            errno = error;
            return std::nullopt;
        }
        if (cannotExchange(errno))
            return ::renameat(folder, temporary.constData(), folder, name.constData()) == 0
                ? std::optional(Placed{How::Replaced, {}})
                : std::nullopt;
        // The old file went meanwhile: the new one is placed as a new file, unless it was to
        // replace that file only.
        if (errno != ENOENT || over == Over::FileRead)
            return std::nullopt;
    }
    if (renameToFreeName(folder, temporary, name))
        return Placed{How::Created, {}};
    return std::nullopt;
}

// Undoes place(): the old file gets its name back and the written one goes; a new file goes while
// it is still the one written. A file replaced where no exchange was possible stays, whole.
void takeBack(int folder, const QByteArray &name, const Placed &placed, const struct stat &written)
{
    switch (placed.how) {
    case Placed::How::Created:
        removeIfSame(folder, name, written);
        break;
    case Placed::How::Exchanged:
        if (sameFile(folder, name, written) && renameBetween(folder, placed.aside, name, RENAME_EXCHANGE) == 0)
            removeIfSame(folder, placed.aside, written);
        break;
    case Placed::How::AfterTakingAside:
        removeIfSame(folder, name, written);
        putBack(folder, placed.aside, name);
        break;
    case Placed::How::Replaced:
        break;
    }
}

// 0 while the folder written in is still the one beneath the allowed folder; -1 when it is not
// (moved, replaced, or its path now leaves the folder); the system's error when that cannot be
// told (no descriptors left, no access).
int stillBeneath(const ConfinedPath &location, int folder)
{
    try {
        const FileHandle now = openParent(location, u"write"_s).first;
        const std::optional<FolderIdentity> used = openIdentity(folder);
        if (!used)
            return errno;
        const std::optional<FolderIdentity> found = openIdentity(now.fd());
        if (!found)
            return errno;
        return found == used ? 0 : -1;
    } catch (const FileError &error) {
        const int number = error.errorNumber();
        return number == 0 || number == ENOENT || number == ENOTDIR ? -1 : number;
    } catch (const VantryError &) {
        return -1;
    }
}
} // namespace

bool onSameMount(int folder, int entry)
{
    struct statx a {};
    struct statx b {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &a) != 0
        || ::statx(entry, "", AT_EMPTY_PATH, STATX_MNT_ID, &b) != 0)
        return false;
    // A bind mount of a folder of the same file system has the same device; only its mount differs.
    // Where the system names no mount, the device is what is left to compare (which also takes a
    // file system's own volumes for mounts).
    if (a.stx_mask & b.stx_mask & STATX_MNT_ID)
        return a.stx_mnt_id == b.stx_mnt_id;
    return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor;
}

bool kernelLookupAvailable()
{
    static const bool available = probeKernelLookup();
    return available;
}

Lookup lookup()
{
    return kernelLookupAvailable() ? Lookup::Kernel : Lookup::DescriptorWalk;
}

int reopenForReading(int handle)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(handle);
    int fd;
    do {
        fd = ::open(self.constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? failed() : fd;
}

FileHandle openForReading(const ConfinedPath &location)
{
    const QString action = u"open"_s;
    const QByteArray relative = relativeOf(location);
    FileHandle base = openBase(location, action);
    // Only looked at first: opening a pipe for reading would wake a writer waiting on it.
    const FileHandle found = checked(openBeneath(location, base.fd(), relative, O_PATH), location, action);
    struct stat info {};
    if (::fstat(found.fd(), &info) != 0)
        fail(location, action, errno);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw FileError(action, location.shownName(), u"it is not a regular file"_s);
    if (location.namesFolder() && !S_ISDIR(info.st_mode))
        throw FileError(action, location.shownName(), ENOTDIR);
    const int reopened = reopenForReading(found.fd());
    if (reopened != -ENOENT)
        return checked(reopened, location, action);
    // Without /proc: by name again, not waiting on whatever is there now, and only if it is the same.
    FileHandle file = checked(openBeneath(location, base.fd(), relative, O_RDONLY | O_NONBLOCK | O_NOCTTY),
                              location, action);
    struct stat now {};
    if (::fstat(file.fd(), &now) != 0)
        fail(location, action, errno);
    if (now.st_dev != info.st_dev || now.st_ino != info.st_ino)
        throw ToolError::outsideWorkspace(location.workspace());
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail(location, action, errno);
    return file;
}

ReadFile readFile(const ConfinedPath &location, std::optional<qint64> maxBytes)
{
    const FileHandle file = openForReading(location);
    struct stat info {};
    ReadFile read;
    if (::fstat(file.fd(), &info) == 0 && info.st_size > 0) {
        if (maxBytes && info.st_size > *maxBytes)
            throw ToolError::tooLargeToChange(location.shownName());
        read.bytes.reserve(qsizetype(info.st_size));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd(), chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError(u"read"_s, location.shownName(), errno);
        if (n == 0)
            break;
        read.bytes.append(chunk, n);
        // A file that grows while it is read is held to the bound too.
        if (maxBytes && read.bytes.size() > *maxBytes)
            throw ToolError::tooLargeToChange(location.shownName());
    }
    // Taken once the content is in: a write meanwhile shows in the time, or else in the bytes.
    if (::fstat(file.fd(), &info) != 0)
        throw FileError(u"read"_s, location.shownName(), errno);
    read.stamp = stampOf(info);
    return read;
}

QByteArray readAll(const ConfinedPath &location, std::optional<qint64> maxBytes)
{
    return readFile(location, maxBytes).bytes;
}

FileHandle openFolder(const ConfinedPath &location)
{
    const QString action = u"open the folder"_s;
    const QByteArray relative = relativeOf(location);
    FileHandle base = openBase(location, action);
    return checked(openBeneath(location, base.fd(), relative, O_RDONLY | O_DIRECTORY), location, action);
}

FileHandle openParentFolder(const ConfinedPath &location)
{
    return openParent(location, u"open the folder of"_s).first;
}

void makeParentFolders(const ConfinedPath &location)
{
    const QString action = u"create the folders for"_s;
    if (location.namesFolder())
        throw FileError(action, location.shownName(), EISDIR);
    const QByteArray relative = relativeOf(location);
    QList<QByteArray> names = relative.split('/');
    names.removeLast();
    FileHandle current = openBase(location, action);
    for (const QByteArray &name : std::as_const(names)) {
        if (!isPlainName(name))
            throw ToolError::outsideWorkspace(location.workspace());
        if (::mkdirat(current.fd(), name.constData(), 0777) != 0 && errno != EEXIST)
            fail(location, action, errno);
        current = checked(openBeneath(location, current.fd(), name, O_PATH | O_DIRECTORY), location, action);
    }
}

namespace {
// Writes the content to a new file beside the location that then takes its name, as far as `over`
// lets it: false, with nothing of the new content kept, when the name holds what it may not
// replace.
bool writeOver(const ConfinedPath &location, const QByteArray &contents, Over over, const ReadFile *read = nullptr)
{
    const QString action = u"write"_s;
    if (location.namesFolder())
        throw FileError(action, location.shownName(), EISDIR);
    auto [folder, name] = openParent(location, action);

    std::optional<struct stat> kept;
    struct stat info {};
    if (::fstatat(folder.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            throw ToolError::outsideWorkspace(location.workspace());
        if (S_ISDIR(info.st_mode))
            throw FileError(action, location.shownName(), EISDIR);
        if (!S_ISREG(info.st_mode))
            throw FileError(action, location.shownName(), u"it is not a regular file"_s);
        kept = info;
    } else if (errno != ENOENT) {
        fail(location, action, errno);
    }
    if (over == Over::Nothing && kept)
        return false;
    if (over == Over::FileRead && (!kept || stampOf(*kept) != read->stamp))
        return false;

    // The new file is only the owner's until it has the kept permissions (or, for a new file,
    // those a file made here gets), which it takes before it holds any content.
    QByteArray temporary;
    FileHandle file;
    for (int attempt = 0; !file.isOpen(); ++attempt) {
        temporary = temporaryName();
        const int fd = ::openat(folder.fd(), temporary.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            file = FileHandle(fd);
        else if (errno != EEXIST || attempt == 8)
            fail(location, action, errno);
    }
    if (kept) {
        // Only root may give a file away; a group of one's own is allowed too. Neither is required.
        if (::fchown(file.fd(), kept->st_uid, kept->st_gid) != 0)
            (void)::fchown(file.fd(), uid_t(-1), kept->st_gid);
    }
    struct stat made {};
    if (::fstat(file.fd(), &made) != 0) {
        const int error = errno;
        ::unlinkat(folder.fd(), temporary.constData(), 0);
        fail(location, action, error);
    }
    const mode_t mode = kept ? kept->st_mode & 07777 : 0666 & ~currentUmask();
    const bool written = ::fchmod(file.fd(), mode) == 0 && writeFully(file.fd(), contents)
        && ::fsync(file.fd()) == 0 && ::close(file.release()) == 0;
    const std::optional<Placed> placed =
        written ? place(folder.fd(), temporary, name, kept.has_value(), over) : std::nullopt;
    if (!placed) {
        const int error = errno;
        removeIfSame(folder.fd(), temporary, made);
        // Another file has the name, or the file that was read is gone.
        if (written
            && ((over == Over::Nothing && error == EEXIST)
                || (over == Over::FileRead && (error == ENOENT || error == EEXIST))))
            return false;
        fail(location, action, error);
    }
    // The folder was opened by descriptor, and a folder moved away meanwhile takes the file along:
    // it must still be the one beneath the allowed folder, or the write is taken back.
    const int checkError = stillBeneath(location, folder.fd());
    // The old file, now aside, must be the one that was read, unchanged.
    struct stat aside {};
    const int compared =
        checkError == 0 && over == Over::FileRead ? compareAside(folder.fd(), placed->aside, *read, aside) : 0;
    if (checkError == 0 && compared == 0) {
        if (!placed->aside.isEmpty())
            removeIfSame(folder.fd(), placed->aside, over == Over::FileRead ? aside : *kept);
        return true;
    }
    takeBack(folder.fd(), name, *placed, made);
    // A check that could not run says why; only one that ran and failed means the folder moved.
    if (checkError > 0)
        throw FileError(action, location.shownName(), checkError);
    if (checkError < 0)
        throw ToolError::outsideWorkspace(location.workspace());
    if (compared > 0)
        throw FileError(action, location.shownName(), compared);
    return false;
}
} // namespace

void writeAtomically(const ConfinedPath &location, const QByteArray &contents)
{
    (void)writeOver(location, contents, Over::Anything);
}

bool replaceIfUnchanged(const ConfinedPath &location, const QByteArray &contents, const ReadFile &read)
{
    return writeOver(location, contents, Over::FileRead, &read);
}

bool createIfAbsent(const ConfinedPath &location, const QByteArray &contents)
{
    return writeOver(location, contents, Over::Nothing);
}

bool removeIfUnchanged(const ConfinedPath &location, const ReadFile &read)
{
    const QString action = u"delete"_s;
    const auto [folder, name] = openParent(location, action);
    struct stat info {};
    if (::fstatat(folder.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        fail(location, action, errno);
    }
    if (stampOf(info) != read.stamp)
        return false;
    const std::optional<QByteArray> aside = takeAside(folder.fd(), name);
    if (!aside) {
        if (errno == ENOENT)
            return true;
        fail(location, action, errno);
    }
    struct stat taken {};
    int compared = compareAside(folder.fd(), *aside, read, taken);
    if (compared == 0) {
        if (::unlinkat(folder.fd(), aside->constData(), 0) == 0)
            return true;
        compared = errno;
    }
    putBack(folder.fd(), *aside, name);
    if (compared > 0)
        fail(location, action, compared);
    return false;
}

} // namespace ConfinedFiles
