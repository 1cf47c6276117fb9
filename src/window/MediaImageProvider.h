#pragma once

#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>

// "image://media/<name>": a picture of the media folder, decoded on a pool thread at the size the
// view asks for. With a width and a height the picture fills that box and is cut to it; with a
// width alone it keeps its proportions. "?corner=<pixels>" rounds its corners. A name reaches
// the disk only through the media folder's own check: a name that leaves the folder, after
// percent-decoding, reads nothing and the view keeps its placeholder.
class MediaImageProvider final : public QQuickAsyncImageProvider
{
public:
    MediaImageProvider();
    ~MediaImageProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The picture an id gives at that size; null when there is none.
    [[nodiscard]] static QImage load(const QString &id, const QSize &requestedSize);

private:
    QThreadPool m_pool;
};
