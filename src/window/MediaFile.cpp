/*
 * Gives a view the addresses of one media file and writes copies of it where the user chooses. A
 * new name changes the picture's address and starts a fresh look for the video on disk. Saving
 * runs in three steps: the picker asks for a target, a coroutine moves the work off the main
 * thread, and a static function does the writing without touching the object. Each later step
 * checks that the object still exists, since the view may be gone by then.
 */
#include "window/MediaFile.h"

#include "core/Async.h"
#include "core/Log.h"
#include "store/GeneratedImageStore.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView logTag = u"MediaFile";
// Bytes read per step, 1,048,576: copying a long video holds one such chunk at a time, not the
// whole file.
constexpr qint64 copyChunk = 1 << 20;

} // namespace

MediaFile::MediaFile(QObject *parent)
    : MediaFile(FilePicker::shared(), parent)
{
}

MediaFile::MediaFile(FilePicker &picker, QObject *parent)
    : QObject(parent)
    , m_picker(picker)
{
}

void MediaFile::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    Q_EMIT imageSourceChanged();
    // The old address must go first, because findVideo keeps an address it already has and would
    // otherwise leave the former file's video in place.
    if (!m_videoSource.isEmpty()) {
        m_videoSource.clear();
        Q_EMIT videoSourceChanged();
    }
    findVideo();
}

void MediaFile::setCornerRadius(qreal radius)
{
    // The comparison is relative, so against 0 it holds just for an exact 0: going from square to
    // slightly rounded corners still counts as a change.
    if (qFuzzyCompare(m_cornerRadius, radius))
        return;
    m_cornerRadius = radius;
    Q_EMIT imageSourceChanged();
}

QUrl MediaFile::imageSource() const
{
    if (m_name.isEmpty())
        return {};
    // Encoded whole, so a slash in a name stays in the name and the provider refuses it.
    QString address = u"image://media/"_s + QString::fromLatin1(QUrl::toPercentEncoding(m_name));
    if (m_cornerRadius > 0)
        address += u"?corner="_s + QString::number(m_cornerRadius);
    return QUrl(address);
}

void MediaFile::findVideo()
{
    if (!m_videoSource.isEmpty() || m_name.isEmpty())
        return;
    const auto path = GeneratedImageStore::filePath(m_name);
    if (!path || !QFile::exists(*path))
        return;
    m_videoSource = QUrl::fromLocalFile(*path);
    Q_EMIT videoSourceChanged();
}

void MediaFile::saveImage()
{
    save(Kind::Image);
}

void MediaFile::saveVideo()
{
    save(Kind::Video);
}

void MediaFile::save(Kind kind)
{
    const auto source = GeneratedImageStore::filePath(m_name);
    if (!source)
        return;
    const bool image = kind == Kind::Image;
    FilePicker::Request request;
    request.title = image ? u"Save image"_s : u"Save video"_s;
    request.suggestedName = image ? u"Vantry image.png"_s : u"Vantry video.mp4"_s;
    request.nameFilters = {image ? u"PNG image (*.png)"_s : u"MPEG-4 movie (*.mp4)"_s};
    const QPointer<MediaFile> self(this);
    // The source path is copied into the callback, so a name set while the panel is open does not
    // change which file is saved.
    m_picker.saveFile(request, [self, kind, source = *source](const QStringList &paths) {
        if (!self || paths.isEmpty() || paths.constFirst().isEmpty())
            return;
        spawn(self->write(kind, source, paths.constFirst()), logTag.toString());
    });
}

// The strings are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> MediaFile::write(Kind kind, QString source, QString target)
{
    const QPointer<MediaFile> self(this);
    auto work = [kind, source, target] {
        return kind == Kind::Image ? writePng(source, target) : copyFile(source, target);
    };
    const auto problem = co_await runOffMainThread(std::move(work));
    if (problem) {
        logLine(logTag, u"the copy was not saved: "_s + *problem, LogLevel::Warning);
        co_return;
    }
    // A copy finished after the view has gone stays on disk; there is just nobody to tell. A
    // second save does not signal again.
    if (!self || self->m_saved)
        co_return;
    self->m_saved = true;
    Q_EMIT self->savedChanged();
}

std::optional<QString> MediaFile::writePng(const QString &source, const QString &target)
{
    QImageReader reader(source);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return u"the picture could not be read ("_s + reader.errorString() + u')';
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return u"the picture could not be written as PNG"_s;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> MediaFile::copyFile(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(copyChunk);
        // An empty read alone does not tell an error from the end of the file, so the error state
        // decides.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return in.errorString();
        }
        if (out.write(chunk) != chunk.size()) {
            // Taken before cancelWriting, which puts its own message in place of the cause.
            const QString problem = out.errorString();
            out.cancelWriting();
            return problem;
        }
    }
    if (!out.commit())
        return out.errorString();
    return std::nullopt;
}
