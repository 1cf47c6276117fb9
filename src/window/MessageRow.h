#pragma once

#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

// The message fields a row of the message list shows, held as C++ values. A string property
// declared in QML keeps its value as a script string: every row the list fills while it scrolls
// would add its texts to the script engine's heap and bring its collector round sooner, a pause
// in the scroll. Each row marks the fields it shows `required`, and the list fills those from
// the message's roles. Main thread.
// Not final: QML derives its row types from it.
class MessageRow : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // The message's text as stored.
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged FINAL)
    // "Provider · Model" of a reply's model; empty for none.
    Q_PROPERTY(QString badgeText READ badgeText WRITE setBadgeText NOTIFY badgeTextChanged FINAL)
    // The raw value of a reply's model, for its logo; empty for none.
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged FINAL)
    // A generated image's file name in the media folder; empty for none.
    Q_PROPERTY(QString imageFilename READ imageFilename WRITE setImageFilename NOTIFY imageFilenameChanged FINAL)
    // A generated video's file name in the media folder; empty for none.
    Q_PROPERTY(QString videoFilename READ videoFilename WRITE setVideoFilename NOTIFY videoFilenameChanged FINAL)
    // The attached photos' file names, in order.
    Q_PROPERTY(QStringList attachments READ attachments WRITE setAttachments NOTIFY attachmentsChanged FINAL)
    // Space above the row, between its message and the one before; the list sets it.
    Q_PROPERTY(qreal above READ above WRITE setAbove NOTIFY aboveChanged FINAL)

public:
    explicit MessageRow(QQuickItem *parent = nullptr);

    [[nodiscard]] const QString &content() const { return m_content; }
    void setContent(const QString &content);
    [[nodiscard]] const QString &badgeText() const { return m_badgeText; }
    void setBadgeText(const QString &text);
    [[nodiscard]] const QString &model() const { return m_model; }
    void setModel(const QString &model);
    [[nodiscard]] const QString &imageFilename() const { return m_imageFilename; }
    void setImageFilename(const QString &name);
    [[nodiscard]] const QString &videoFilename() const { return m_videoFilename; }
    void setVideoFilename(const QString &name);
    [[nodiscard]] const QStringList &attachments() const { return m_attachments; }
    void setAttachments(const QStringList &names);
    [[nodiscard]] qreal above() const { return m_above; }
    void setAbove(qreal above);

Q_SIGNALS:
    void contentChanged();
    void badgeTextChanged();
    void modelChanged();
    void imageFilenameChanged();
    void videoFilenameChanged();
    void attachmentsChanged();
    void aboveChanged();

private:
    QString m_content;
    QString m_badgeText;
    QString m_model;
    QString m_imageFilename;
    QString m_videoFilename;
    QStringList m_attachments;
    qreal m_above = 0;
};
