/*
 * Reads, creates folders and replaces files through POSIX calls, with QFile doing the transfer
 * over descriptors opened here. A read judges the descriptor it opened and answers none on
 * failure, while folder creation and writing throw FileError. A write opens the parent folder
 * first and names everything relative to it, then goes in a fixed order: temporary file, mode,
 * contents, fsync, close, rename. A failure along that order removes the temporary file, so the
 * target changes only at the rename.
 */
#include "code/SharedFile.h"

#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace SharedFile {
namespace {
// Closes a descriptor when it goes out of scope.
struct Descriptor {
    // A negative value means nothing is owned, so the destructor does nothing.
    int fd = -1;
    explicit Descriptor(int value)
        : fd(value)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor number twice, possibly hitting a file opened in
    // between.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

QString displayName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QByteArray temporaryName()
{
    // Never ends in ".json": listings of the folder skip it while it exists.
    return ".vantry-write-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
}
} // namespace

std::optional<QByteArray> read(const QString &path, Links links, std::optional<qint64> maxBytes)
{
    const int noFollow = links == Links::Refuse ? O_NOFOLLOW : 0;
    // O_NONBLOCK: a pipe put in a file's place must not stall the read.
    Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow));
    struct stat info {};
    // Asking the open descriptor ties the answer to the very file that is read below, even if the
    // path is replaced meanwhile.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    QFile reader;
    if (!reader.open(file.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    QByteArray contents = maxBytes ? reader.read(*maxBytes) : reader.readAll();
    // Bytes read before an error are dropped; an empty file still gives an empty array, not none.
    if (reader.error() != QFileDevice::NoError)
        return std::nullopt;
    return contents;
}

void makeFolders(const QString &folder)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QStringList names = absolute.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString &name : names) {
        current += u'/' + name;
        const QByteArray encoded = QFile::encodeName(current);
        // Creating first and examining failures afterwards copes with another program making the
        // folder at the same moment.
        if (::mkdir(encoded.constData(), 0700) == 0) {
            // The umask may have taken more away; never less than the owner's access.
            ::chmod(encoded.constData(), 0700);
            continue;
        }
        // Saved before stat() can overwrite it. That stat() follows links, so a link to a folder
        // passes as one.
        const int error = errno;
        struct stat info {};
        if (error != EEXIST || ::stat(encoded.constData(), &info) != 0)
            throw FileError(u"create the folder"_s, name, error);
        if (!S_ISDIR(info.st_mode))
            throw FileError(u"create the folder"_s, name, ENOTDIR);
    }
}

void writeAtomically(const QString &path, const QByteArray &contents, std::optional<mode_t> mode)
{
    const QString action = u"write"_s;
    const QString name = displayName(path);
    const QFileInfo info(path);
    // Holding the folder open keeps the check, the temporary file and the rename in one folder
    // even if its path is renamed.
    Descriptor folder(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0)
        throw FileError(action, name, errno);
    const QByteArray target = QFile::encodeName(info.fileName());

    struct stat existing {};
    if (::fstatat(folder.fd, target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(existing.st_mode))
            throw FileError(action, name, u"it is a symbolic link"_s);
        if (!S_ISREG(existing.st_mode))
            throw FileError(action, name, u"it is not a regular file"_s);
        // Carries over the permission and special bits, so a 0640 file is still 0640 afterwards.
        if (!mode)
            mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw FileError(action, name, errno);
    }

    // Private from the start when the mode is known; otherwise the default the umask gives.
    QByteArray temporary;
    int fd = -1;
    // O_EXCL refuses a name already taken; attempts 0 to 8 give nine tries before that becomes an
    // error.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = temporaryName();
        fd = ::openat(folder.fd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 8))
            throw FileError(action, name, errno);
    }
    Descriptor file(fd);
    const auto failed = [&] {
        // Taken before unlinkat() can change errno; EIO stands in when no system error was
        // recorded.
        const int error = errno ? errno : EIO;
        ::unlinkat(folder.fd, temporary.constData(), 0);
        throw FileError(action, name, error);
    };
    if (mode && ::fchmod(file.fd, *mode) != 0)
        failed();
    QFile writer;
    // Cleared so a failure inside QFile that sets no errno is not reported with a stale one.
    errno = 0;
    if (!writer.open(file.fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
        || writer.write(contents) != contents.size() || !writer.flush())
        failed();
    writer.close();
    // The contents must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (::fsync(file.fd) != 0)
        failed();
    // Ownership is given up first, so a failing close() is not followed by a second one in the
    // destructor.
    const int closing = std::exchange(file.fd, -1);
    if (::close(closing) != 0 || ::renameat(folder.fd, temporary.constData(), folder.fd, target.constData()) != 0)
        failed();
}

} // namespace SharedFile
