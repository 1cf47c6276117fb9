#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What ModelLogo draws for a model: its family's logo image, or a system symbol for the models
// without one (Vor, the random free model). Not final: QML derives from the types it creates.
class ModelLogoSource : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // The model's slug; an unknown slug draws nothing.
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QUrl image READ image NOTIFY modelChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY modelChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY modelChanged)
    Q_PROPERTY(QString symbolFamily READ symbolFamily CONSTANT)

public:
    explicit ModelLogoSource(QObject *parent = nullptr);

    [[nodiscard]] const QString &model() const { return m_model; }
    void setModel(const QString &model);

    [[nodiscard]] QUrl image() const;
    [[nodiscard]] bool hasImage() const { return !image().isEmpty(); }
    [[nodiscard]] QString symbol() const;
    [[nodiscard]] QString symbolFamily() const;

Q_SIGNALS:
    void modelChanged();

private:
    QString m_model;
};
