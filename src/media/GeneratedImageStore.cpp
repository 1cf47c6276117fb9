/*
 * Ties record names to files in one folder: folder() supplies the place and the SafeFile functions
 * judge the name before a read or a removal.
 */
#include "media/GeneratedImageStore.h"

#include "core/SafeFile.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace GeneratedImageStore {

std::optional<QString> folder()
{
    const QString support = AppPaths::applicationSupport();
    if (support.isEmpty())
        return std::nullopt;
    const QString images = support + u"/images"_s;
    QDir().mkpath(images);
    return images;
}

std::optional<QString> filePath(const QString &name)
{
    const auto images = folder();
    if (!images)
        return std::nullopt;
    return fileInside(*images, name);
}

std::optional<QByteArray> read(const QString &name)
{
    const auto images = folder();
    return images ? readFileInside(*images, name) : std::nullopt;
}

void deleteFile(const QString &name)
{
    // The path is that of the entry itself, not of a link's target, so removing a link leaves the
    // file it points to.
    if (const auto path = filePath(name))
        QFile::remove(*path);
}

} // namespace GeneratedImageStore
