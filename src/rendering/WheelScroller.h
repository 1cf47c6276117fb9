#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QWheelEvent;

// Scrolls a list by the wheel as other desktop views do: one notch moves the desktop's number of
// wheel lines (three by default), a touchpad moves by its own pixels. Placed over a web view it
// keeps the page from taking the list's wheel: an upright turn scrolls the list; a sideways turn
// goes on to the page beneath, and so does Shift with the wheel, turned sideways, so a wide table
// or formula still scrolls sideways. Takes no clicks, hovers or keys.
class WheelScroller : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // The list to scroll; when unset, the nearest one around this item that scrolls upright. Set,
    // the wheel turned over the list itself moves it by the same step.
    Q_PROPERTY(QQuickItem *flickable READ flickable WRITE setFlickable NOTIFY flickableChanged FINAL)
    // The height of one line of text; the application font's line spacing when unset.
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged FINAL)

public:
    explicit WheelScroller(QQuickItem *parent = nullptr);

    [[nodiscard]] QQuickItem *flickable() const { return m_flickable; }
    void setFlickable(QQuickItem *flickable);
    [[nodiscard]] qreal lineHeight() const;
    void setLineHeight(qreal height);

    // How far one wheel event moves a list upright, in pixels; positive moves the content down
    // (towards its start), as the wheel's own sign.
    [[nodiscard]] static qreal step(const QWheelEvent &event, qreal lineHeight);
    // Scrolls `flickable` by `pixels` within its bounds, stopping a flick under way.
    static void scroll(QQuickItem *flickable, qreal pixels);

Q_SIGNALS:
    void flickableChanged();
    void lineHeightChanged();

protected:
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] QQuickItem *target() const;
    [[nodiscard]] static bool isSideways(const QWheelEvent &event);

    QPointer<QQuickItem> m_flickable;
    qreal m_lineHeight = 0;
};
