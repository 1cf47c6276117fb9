#include "agents/ConfinedFiles.h"

#include "agents/RealPaths.h"
#include "agents/ToolError.h"
#include "core/Errors.h"
#include "core/Log.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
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

std::atomic<bool> s_preferKernel{true};

bool useKernel()
{
    return s_preferKernel.load() && kernelLookupAvailable();
}

// A descriptor or a negative errno.
using Opened = int;

Opened failed()
{
    return -errno;
}

bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != "..";
}

Opened kernelOpen(int dirfd, const QByteArray &relative, int flags, mode_t mode)
{
    open_how how{};
    how.flags = quint64(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dirfd, relative.constData(), &how, sizeof(how));
        if (fd >= 0)
            return Opened(fd);
        // EAGAIN: a rename raced the lookup and the kernel would rather we ask again.
        if ((errno != EAGAIN && errno != EINTR) || attempt == 8)
            return failed();
    }
}

// One folder at a time; a link anywhere gives ELOOP, a name that could climb gives EXDEV.
Opened walkOpen(int dirfd, const QByteArray &relative, int flags, mode_t mode)
{
    if (relative == ".")
        return ::openat(dirfd, ".", flags | O_CLOEXEC);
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
            return fd < 0 ? failed() : fd;
        }
        // O_NOFOLLOW with O_DIRECTORY refuses a link that replaced the folder since fstatat.
        const int next = ::openat(at, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return failed();
        current = FileHandle(next);
        at = next;
    }
    return -EINVAL;
}

Opened openBeneath(int dirfd, const QByteArray &relative, int flags, mode_t mode = 0)
{
    const QByteArray path = relative.isEmpty() ? QByteArray(".") : relative;
    return useKernel() ? kernelOpen(dirfd, path, flags, mode) : walkOpen(dirfd, path, flags, mode);
}

[[noreturn]] void fail(const ConfinedPath &location, const QString &action, int error)
{
    if (error == ELOOP || error == EXDEV)
        throw ToolError::outsideWorkspace(location.workspace);
    throw FileError(action, location.fileName(), error);
}

FileHandle checked(Opened opened, const ConfinedPath &location, const QString &action)
{
    if (opened < 0)
        fail(location, action, -opened);
    return FileHandle(opened);
}

// The allowed folder, reached from "/" with no link on the way: its real path was taken when the
// location was confined, so a link there now means it was replaced since.
FileHandle openBase(const ConfinedPath &location, const QString &action)
{
    if (!location.base.startsWith(u'/') || !RealPaths::isWithin(location.path, location.base))
        throw ToolError::outsideWorkspace(location.workspace);
    FileHandle top = checked(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), location, action);
    const QByteArray below = QFile::encodeName(location.base.mid(1));
    if (below.isEmpty())
        return top;
    return checked(openBeneath(top.fd(), below, O_PATH | O_DIRECTORY), location, action);
}

QByteArray relativeOf(const ConfinedPath &location)
{
    const QByteArray relative = QFile::encodeName(location.relativePath());
    if (relative.contains('\0'))
        throw ToolError::outsideWorkspace(location.workspace);
    return relative;
}

// The folder holding the location and the location's own name.
std::pair<FileHandle, QByteArray> openParent(const ConfinedPath &location, const QString &action)
{
    const QByteArray relative = relativeOf(location);
    if (relative.isEmpty())
        throw FileError(action, location.fileName(), EISDIR);
    FileHandle base = openBase(location, action);
    const qsizetype slash = relative.lastIndexOf('/');
    if (slash < 0)
        return {std::move(base), relative};
    FileHandle parent =
        checked(openBeneath(base.fd(), relative.left(slash), O_PATH | O_DIRECTORY), location, action);
    return {std::move(parent), relative.mid(slash + 1)};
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

QByteArray temporaryName()
{
    return ".vantry-write-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}
} // namespace

bool kernelLookupAvailable()
{
    static const bool available = probeKernelLookup();
    return available;
}

Lookup lookup()
{
    return useKernel() ? Lookup::Kernel : Lookup::DescriptorWalk;
}

void setLookup(Lookup lookup)
{
    s_preferKernel.store(lookup == Lookup::Kernel);
}

FileHandle openForReading(const ConfinedPath &location)
{
    const QString action = u"open"_s;
    const QByteArray relative = relativeOf(location);
    FileHandle base = openBase(location, action);
    FileHandle file =
        checked(openBeneath(base.fd(), relative, O_RDONLY | O_NONBLOCK | O_NOCTTY), location, action);
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        fail(location, action, errno);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        throw FileError(action, location.fileName(), u"it is not a regular file"_s);
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail(location, action, errno);
    return file;
}

QByteArray readAll(const ConfinedPath &location)
{
    const FileHandle file = openForReading(location);
    struct stat info {};
    QByteArray data;
    if (::fstat(file.fd(), &info) == 0 && info.st_size > 0)
        data.reserve(qsizetype(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd(), chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError(u"read"_s, location.fileName(), errno);
        if (n == 0)
            return data;
        data.append(chunk, n);
    }
}

FileHandle openFolder(const ConfinedPath &location)
{
    const QString action = u"open the folder"_s;
    const QByteArray relative = relativeOf(location);
    FileHandle base = openBase(location, action);
    return checked(openBeneath(base.fd(), relative, O_RDONLY | O_DIRECTORY), location, action);
}

FileHandle openParentFolder(const ConfinedPath &location)
{
    return openParent(location, u"open the folder of"_s).first;
}

void makeParentFolders(const ConfinedPath &location)
{
    const QString action = u"create the folders for"_s;
    const QByteArray relative = relativeOf(location);
    QList<QByteArray> names = relative.split('/');
    names.removeLast();
    FileHandle current = openBase(location, action);
    for (const QByteArray &name : std::as_const(names)) {
        if (!isPlainName(name))
            throw ToolError::outsideWorkspace(location.workspace);
        if (::mkdirat(current.fd(), name.constData(), 0777) != 0 && errno != EEXIST)
            fail(location, action, errno);
        current = checked(openBeneath(current.fd(), name, O_PATH | O_DIRECTORY), location, action);
    }
}

void writeAtomically(const ConfinedPath &location, const QByteArray &contents)
{
    const QString action = u"write"_s;
    auto [folder, name] = openParent(location, action);

    std::optional<mode_t> keptMode;
    struct stat info {};
    if (::fstatat(folder.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            throw ToolError::outsideWorkspace(location.workspace);
        if (S_ISDIR(info.st_mode))
            throw FileError(action, location.fileName(), EISDIR);
        if (!S_ISREG(info.st_mode))
            throw FileError(action, location.fileName(), u"it is not a regular file"_s);
        keptMode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        fail(location, action, errno);
    }

    QByteArray temporary;
    FileHandle file;
    for (int attempt = 0; !file.isOpen(); ++attempt) {
        temporary = temporaryName();
        const int fd = ::openat(folder.fd(), temporary.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            file = FileHandle(fd);
        else if (errno != EEXIST || attempt == 8)
            fail(location, action, errno);
    }
    const bool written = writeFully(file.fd(), contents)
        && (!keptMode || ::fchmod(file.fd(), *keptMode) == 0) && ::fsync(file.fd()) == 0
        && ::close(file.release()) == 0
        && ::renameat(folder.fd(), temporary.constData(), folder.fd(), name.constData()) == 0;
    if (!written) {
        const int error = errno;
        ::unlinkat(folder.fd(), temporary.constData(), 0);
        fail(location, action, error);
    }
}

} // namespace ConfinedFiles
