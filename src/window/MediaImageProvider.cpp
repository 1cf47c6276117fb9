/*
 * Decodes pictures of the media folder for Qt Quick away from the threads that draw. A request
 * becomes a response object that is also the pool's job: it calls load, keeps the image and
 * signals that it is finished, after which the engine asks it for a texture or an error. Loading
 * splits the id into name and query, decodes near the wanted size, cuts to the box and rounds the
 * corners last.
 */
#include "window/MediaImageProvider.h"

#include "store/GeneratedImageStore.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickTextureFactory>
#include <QRunnable>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// One picture's decoding, run on the provider's pool; it answers once, from that thread.
class MediaImageResponse final : public QQuickImageResponse, public QRunnable
{
public:
    MediaImageResponse(QString id, QSize requestedSize)
        : m_id(std::move(id))
        , m_requestedSize(requestedSize)
    {
        // The engine disposes of the response when done with it, so the pool must not delete it
        // after run.
        setAutoDelete(false);
    }

    void run() override
    {
        m_image = MediaImageProvider::load(m_id, m_requestedSize);
        Q_EMIT finished();
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    QString errorString() const override
    {
        return m_image.isNull() ? u"no picture"_s : QString();
    }

private:
    QString m_id;
    QSize m_requestedSize;
    QImage m_image;
};

// The scale at which the picture covers the box (fill) or fits a width (width alone).
QSize decodeSize(QSize original, QSize requested)
{
    if (!original.isValid() || requested.width() <= 0)
        return original;
    if (requested.height() > 0)
        return original.scaled(requested, Qt::KeepAspectRatioByExpanding);
    return original.scaled(requested.width(), requested.width() * 64, Qt::KeepAspectRatio);
}

QImage rounded(const QImage &image, qreal corner)
{
    if (corner <= 0)
        return image;
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(out.rect()), corner, corner);
    painter.setClipPath(path);
    painter.drawImage(0, 0, image);
    // Painting has to end before the image it draws on is handed out.
    painter.end();
    return out;
}

} // namespace

MediaImageProvider::MediaImageProvider()
{
    // A few pictures at a time keep the pool from taking every core while a list scrolls.
    m_pool.setMaxThreadCount(2);
}

MediaImageProvider::~MediaImageProvider()
{
    m_pool.waitForDone();
}

QQuickImageResponse *MediaImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new MediaImageResponse(id, requestedSize);
    m_pool.start(response);
    return response;
}

QImage MediaImageProvider::load(const QString &id, const QSize &requestedSize)
{
    // Split before decoding, so an encoded question mark stays part of the name.
    const qsizetype mark = id.indexOf(u'?');
    const QString name = QUrl::fromPercentEncoding(id.left(mark < 0 ? id.size() : mark).toUtf8());
    const QUrlQuery query(mark < 0 ? QString() : id.mid(mark + 1));
    const auto path = GeneratedImageStore::filePath(name);
    if (!path)
        return {};
    QImageReader reader(*path);
    reader.setAutoTransform(true);
    QSize original = reader.size();
    // A turned photo reports its stored size; the box is meant for the upright one.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        original.transpose();
    const QSize target = decodeSize(original, requestedSize);
    if (target != original && target.isValid()) {
        // The reader scales before it turns, so the size goes back to the stored orientation. A
        // photo stored as 4000x3000 and shown upright fills a 300x300 box at 300x400, which is
        // requested as 400x300.
        QSize stored = target;
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            stored.transpose();
        reader.setScaledSize(stored);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (requestedSize.width() > 0 && requestedSize.height() > 0) {
        // Bounded by the image, which can be smaller than the box when the reader could not tell
        // its size and nothing was scaled. The cut is centred: 266x200 in a 200x200 box loses 33
        // pixels on the left.
        const QSize box = requestedSize.boundedTo(image.size());
        image = image.copy((image.width() - box.width()) / 2, (image.height() - box.height()) / 2, box.width(),
                           box.height());
    }
    // A missing corner value reads as 0 and leaves the corners square. Rounding follows the cut,
    // so it falls on the visible edges.
    return rounded(image, query.queryItemValue(u"corner"_s).toDouble());
}
