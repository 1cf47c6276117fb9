#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A system symbol by name, for QML: the glyph and the font family to draw it with.
class SymbolGlyph : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged FINAL)
    Q_PROPERTY(QString glyph READ glyph NOTIFY nameChanged FINAL)
    Q_PROPERTY(QString family READ family CONSTANT FINAL)

public:
    explicit SymbolGlyph(QObject *parent = nullptr);

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString &name);
    [[nodiscard]] QString glyph() const;
    [[nodiscard]] QString family() const;

Q_SIGNALS:
    void nameChanged();

private:
    QString m_name;
};
