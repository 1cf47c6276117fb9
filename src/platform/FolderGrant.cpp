#include "platform/FolderGrant.h"

#include "core/Json.h"
#include "platform/RealPath.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statfs.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace FolderGrant {
namespace {
struct Identity {
    QString path;
    // Decimal texts: inode numbers use all 64 bits, more than a JSON number holds exactly.
    QString device;
    QString inode;
    // The file system's own id; device numbers of some file systems (btrfs subvolumes) are handed
    // out at mount time and may differ after a restart while this stays.
    QString fileSystem;
    // When the folder was made: a folder deleted and made again often gets the freed inode number
    // back, but never the same birth time. Empty where the file system keeps none.
    QString created;
};

// The identity of the folder at `path`, following links; none unless it is a folder.
std::optional<Identity> identify(const QString &path)
{
    const auto real = realPathOf(path);
    if (!real)
        return std::nullopt;
    const QByteArray encoded = QFile::encodeName(*real);
    struct statx info {};
    if (::statx(AT_FDCWD, encoded.constData(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0
        || !S_ISDIR(info.stx_mode))
        return std::nullopt;
    struct statfs fs {};
    QString fileSystem;
    if (::statfs(encoded.constData(), &fs) == 0) {
        int words[2];
        static_assert(sizeof(words) == sizeof(fs.f_fsid));
        std::memcpy(words, &fs.f_fsid, sizeof(words));
        if (words[0] != 0 || words[1] != 0)
            fileSystem = QString::number(quint32(words[0]), 16) + u':'
                + QString::number(quint32(words[1]), 16);
    }
    const QString created = (info.stx_mask & STATX_BTIME)
        ? QString::number(info.stx_btime.tv_sec) + u'.' + QString::number(info.stx_btime.tv_nsec)
        : QString();
    return Identity{*real,
                    QString::number(quint64(::makedev(info.stx_dev_major, info.stx_dev_minor))),
                    QString::number(quint64(info.stx_ino)), fileSystem, created};
}
} // namespace

std::optional<QByteArray> make(const QString &folder)
{
    const auto identity = identify(folder);
    if (!identity)
        return std::nullopt;
    QJsonObject object{{u"path"_s, identity->path},
                       {u"device"_s, identity->device},
                       {u"inode"_s, identity->inode}};
    if (!identity->fileSystem.isEmpty())
        object.insert(u"fileSystem"_s, identity->fileSystem);
    if (!identity->created.isEmpty())
        object.insert(u"created"_s, identity->created);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Resolved> resolve(const QByteArray &grant)
{
    const auto object = json::parseObject(grant);
    if (!object)
        return std::nullopt;
    json::Reader reader(*object, json::Mode::Strict);
    const QString path = reader.string(u"path");
    const QString device = reader.string(u"device");
    const QString inode = reader.string(u"inode");
    const QString fileSystem = reader.optString(u"fileSystem").value_or(QString());
    const QString created = reader.optString(u"created").value_or(QString());
    if (!reader.ok() || !path.startsWith(u'/'))
        return std::nullopt;
    const auto now = identify(path);
    if (!now || now->inode != inode || (!created.isEmpty() && now->created != created))
        return std::nullopt;
    const bool sameFileSystem = now->device == device
        || (!fileSystem.isEmpty() && now->fileSystem == fileSystem);
    if (!sameFileSystem)
        return std::nullopt;
    return Resolved{now->path, now->path != path};
}

} // namespace FolderGrant
