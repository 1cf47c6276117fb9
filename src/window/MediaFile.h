#pragma once

#include "platform/FilePicker.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

#include <optional>

// One file of the media folder as a view shows it: where its picture or video is read from, and
// its copy saved where the user chooses. A view makes one per file; "saved" starts false with it.
// Main thread.
// Not final: QML derives its element type from it.
class MediaFile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The file's name in the media folder.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    // The picture's corner radius in device pixels; 0 keeps square corners.
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY imageSourceChanged)
    // The image provider's address of the picture; empty without a name.
    Q_PROPERTY(QUrl imageSource READ imageSource NOTIFY imageSourceChanged)
    // The video file's address; empty while the file is not there.
    Q_PROPERTY(QUrl videoSource READ videoSource NOTIFY videoSourceChanged)
    // True once a save went through; it stays so for the life of the view.
    Q_PROPERTY(bool saved READ saved NOTIFY savedChanged)

public:
    // With the shared file picker.
    explicit MediaFile(QObject *parent = nullptr);
    explicit MediaFile(FilePicker &picker, QObject *parent = nullptr);

    [[nodiscard]] const QString &name() const { return m_name; }
    void setName(const QString &name);
    [[nodiscard]] qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    [[nodiscard]] QUrl imageSource() const;
    [[nodiscard]] const QUrl &videoSource() const { return m_videoSource; }
    [[nodiscard]] bool saved() const { return m_saved; }

    // Looks for the video file again (the view came on screen); a found one is kept.
    Q_INVOKABLE void findVideo();
    // The save panel for a PNG copy of the picture, then the copy.
    Q_INVOKABLE void saveImage();
    // The save panel for a copy of the video, then the copy.
    Q_INVOKABLE void saveVideo();

    // Writes the picture at `source` as PNG to `target` through a temporary file beside it that
    // replaces the target only when complete. The reason when it fails, none when it went through.
    [[nodiscard]] static std::optional<QString> writePng(const QString &source, const QString &target);
    // Copies `source` to `target` the same way.
    [[nodiscard]] static std::optional<QString> copyFile(const QString &source, const QString &target);

Q_SIGNALS:
    void nameChanged();
    void imageSourceChanged();
    void videoSourceChanged();
    void savedChanged();

private:
    enum class Kind { Image, Video };
    void save(Kind kind);
    QCoro::Task<> write(Kind kind, QString source, QString target);

    FilePicker &m_picker;
    QString m_name;
    qreal m_cornerRadius = 0;
    QUrl m_videoSource;
    bool m_saved = false;
};
