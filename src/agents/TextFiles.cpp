#include "agents/TextFiles.h"

#include "agents/ConfinedFiles.h"
#include "core/Errors.h"

#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace TextFiles {

namespace {
qint64 sizeOf(const FileHandle &file)
{
    struct stat info {};
    return ::fstat(file.fd(), &info) == 0 ? qint64(info.st_size) : -1;
}

QByteArray readAtMost(const FileHandle &file, const ConfinedPath &location, qint64 limit, qint64 sizeHint)
{
    QByteArray bytes(qsizetype(std::min<qint64>(limit, std::max<qint64>(sizeHint, 0) + 1)), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < limit) {
        if (done == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(limit, qint64(done) * 2 + 65536)));
        const ssize_t n = ::read(file.fd(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError(u"read"_s, location.shownName(), errno);
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

// The file looked at through `found`, open for reading: through the handle, so that it is the very
// file; without /proc by name again, not waiting on whatever is there now, and only if it is the same.
FileHandle reopenForReading(int folder, const char *name, const FileHandle &found, const struct stat &info)
{
    const int reopened = ConfinedFiles::reopenForReading(found.fd());
    if (reopened != -ENOENT)
        return FileHandle(reopened < 0 ? -1 : reopened);
    int fd;
    do {
        fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    FileHandle file(fd);
    struct stat now {};
    if (!file.isOpen() || ::fstat(file.fd(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino)
        return {};
    return file;
}
} // namespace

Prefix readPrefix(const ConfinedPath &location, qint64 limit)
{
    const FileHandle file = ConfinedFiles::openForReading(location);
    Prefix prefix;
    prefix.size = sizeOf(file);
    prefix.bytes = readAtMost(file, location, limit, prefix.size);
    // A file that grew since it was measured is at least as long as what was read.
    prefix.size = std::max<qint64>(prefix.size, prefix.bytes.size());
    return prefix;
}

std::optional<QByteArray> readSmallFile(const ConfinedPath &location, qint64 maximumSize)
{
    const FileHandle file = ConfinedFiles::openForReading(location);
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumSize)
        return std::nullopt;
    QByteArray bytes = readAtMost(file, location, maximumSize + 1, info.st_size);
    if (bytes.size() > maximumSize)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArrayView> readSmallFileIn(int folder, const char *name, qint64 maximumSize, QByteArray &buffer)
{
    // Only looked at first: the listing gives the kind of what lies under a mount point, and
    // opening a pipe mounted there for reading would wake a writer waiting on it.
    const FileHandle found(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!found.isOpen() || ::fstat(found.fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumSize
        || !ConfinedFiles::onSameMount(folder, found.fd()))
        return std::nullopt;
    const FileHandle file = reopenForReading(folder, name, found, info);
    if (!file.isOpen())
        return std::nullopt;
    // One byte more than the size, so that one read normally ends at the end of the file; a file
    // that grew since is read on, up to one byte past the limit.
    const qsizetype wanted = qsizetype(std::min<qint64>(info.st_size, maximumSize) + 1);
    if (buffer.size() < wanted)
        buffer.resize(wanted);
    qsizetype end = wanted;
    qsizetype done = 0;
    for (;;) {
        const qsizetype asked = end - done;
        const ssize_t n = ::read(file.fd(), buffer.data() + done, size_t(asked));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += n;
        if (done > maximumSize)
            return std::nullopt;
        // Fewer bytes than asked once the whole size is in: the end of the file.
        if (n < asked && done >= info.st_size)
            break;
        if (done == end) {
            end = qsizetype(std::min<qint64>(maximumSize + 1, qint64(end) * 2));
            if (buffer.size() < end)
                buffer.resize(end);
        }
    }
    return QByteArrayView(buffer.constData(), done);
}

std::optional<QString> decode(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> decodePrefix(QByteArrayView bytes)
{
    if (auto text = decode(bytes))
        return text;
    // A character the limit cut through, or bytes that are not UTF-8 at the very end: the fewest
    // of the last 3 bytes are dropped that leave text.
    for (qsizetype drop = 1; drop <= 3 && drop <= bytes.size(); ++drop) {
        if (auto text = decode(bytes.first(bytes.size() - drop)))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> decodeShown(const Prefix &prefix)
{
    if (prefix.size > prefix.bytes.size())
        return decodePrefix(prefix.bytes);
    if (auto text = decode(prefix.bytes))
        return text;
    // The whole file: nothing of it is left out, bytes that are not UTF-8 at its end are shown as
    // escapes, and a character that is whole among them as itself.
    const QByteArrayView bytes(prefix.bytes);
    for (qsizetype drop = 1; drop <= 3 && drop <= bytes.size(); ++drop) {
        std::optional<QString> text = decode(bytes.first(bytes.size() - drop));
        if (!text)
            continue;
        const QByteArrayView tail = bytes.last(drop);
        for (qsizetype at = 0; at < tail.size();) {
            qsizetype length = tail.size() - at;
            std::optional<QString> character;
            for (; length > 1 && !(character = decode(tail.sliced(at, length))); --length) {
            }
            if (length == 1 && uchar(tail.at(at)) >= 0x80)
                character = u"\\x"_s + QString::number(uchar(tail.at(at)), 16).toUpper();
            else if (length == 1)
                character = QString(QLatin1Char(tail.at(at)));
            *text += *character;
            at += length;
        }
        return text;
    }
    return std::nullopt;
}

} // namespace TextFiles
