#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One line of plain text with emoji, as rich text that draws them in the colour emoji font and
// cut to a width with an ellipsis, as a one-line text view would cut it (it does not cut rich
// text itself). `html` is empty when the text has no emoji: the view then shows it as plain text.
class EmojiLine : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged FINAL)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged FINAL)
    Q_PROPERTY(QString html READ html NOTIFY htmlChanged FINAL)

public:
    explicit EmojiLine(QObject *parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] QFont font() const { return m_font; }
    void setFont(const QFont &font);
    [[nodiscard]] qreal width() const { return m_width; }
    void setWidth(qreal width);
    [[nodiscard]] QString html() const { return m_html; }

Q_SIGNALS:
    void textChanged();
    void fontChanged();
    void widthChanged();
    void htmlChanged();

private:
    void update();

    QString m_text;
    QFont m_font;
    qreal m_width = 0;
    QString m_html;
};
