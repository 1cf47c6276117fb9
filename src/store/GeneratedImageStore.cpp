/*
 * Writes generated media and attached photos into one images folder and finds them again by bare
 * file name. The save functions all end in writeNew(), which picks the name and returns it for the
 * caller to keep. Reading and deleting take such a name back and resolve it with readFileInside()
 * or fileInside() instead of joining it to the folder path themselves.
 */
#include "store/GeneratedImageStore.h"

#include "core/Log.h"
#include "core/SafeFile.h"
#include "platform/AppPaths.h"

#include <QBuffer>
#include <QPainter>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

constexpr int attachmentSide = 1568;
constexpr int attachmentQuality = 85;

// Writes the bytes under a new name with the extension; the reason when that fails.
std::optional<QString> writeNew(const QByteArray &data, const QString &extension, QString *problem)
{
    const auto images = GeneratedImageStore::folder();
    if (!images) {
        *problem = u"no Application Support folder"_s;
        return std::nullopt;
    }
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + extension;
    QSaveFile file(*images + u'/' + name);
    // The bytes go to a temporary file that commit() renames, so a full disk or a short write
    // leaves no half-written file under the new name.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *problem = file.errorString();
        return std::nullopt;
    }
    return name;
}

std::optional<QString> saveLogged(const QByteArray &data, const QString &extension, QStringView tag)
{
    QString problem;
    auto name = writeNew(data, extension, &problem);
    if (!name)
        logLine(tag, u"save failed: "_s + problem, LogLevel::Warning);
    return name;
}

} // namespace

namespace GeneratedImageStore {

std::optional<QString> save(const QByteArray &data)
{
    return saveLogged(data, u".png"_s, u"Image");
}

std::optional<QString> saveVideo(const QByteArray &data)
{
    return saveLogged(data, u".mp4"_s, u"Video");
}

std::optional<QString> saveAttachment(QImageReader &source)
{
    // Must come before read(): the copy below loses the orientation tag, so the turn has to be in
    // the pixels.
    source.setAutoTransform(true);
    QImage image = source.read();
    if (image.isNull())
        return std::nullopt;
    // A 4000 x 3000 photo becomes 1568 x 1176; one of 1000 x 800 keeps its size and is not
    // enlarged.
    if (std::max(image.width(), image.height()) > attachmentSide)
        image = image.scaled(attachmentSide, attachmentSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Only the pixels go into the copy: a new image carries none of the source's comments or
    // texts, which the JPEG writer would otherwise keep. JPEG has no transparency, so a
    // transparent photo is flattened onto white as it would be seen.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The scope ends the painter before flat is used.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    image = flat;
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", attachmentQuality))
            return std::nullopt;
    }
    QString problem;
    return writeNew(jpeg, u".jpg"_s, &problem);
}

std::optional<QString> folder()
{
    const QString support = AppPaths::applicationSupport();
    // An empty path would otherwise turn into /images at the root of the file system.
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
    if (const auto path = filePath(name))
        QFile::remove(*path);
}

} // namespace GeneratedImageStore
