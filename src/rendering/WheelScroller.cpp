/*
 * Scrolls a Flickable by moving its contentY directly on vertical wheel turns. Turns over a set
 * flickable are caught by the event filter before it handles them; turns over this item arrive in
 * wheelEvent(), which scrolls what target() finds. Both measure the turn with step() and apply it
 * with scroll(), and both leave sideways turns alone. They part on Shift: the filter leaves such a
 * turn to the flickable, while wheelEvent() posts it again as a sideways one.
 */
#include "rendering/WheelScroller.h"

#include "core/EventWatch.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

bool scrollsUpright(const QQuickItem *item)
{
    if (!item->inherits("QQuickFlickable"))
        return false;
    const qreal contentHeight = item->property("contentHeight").toReal();
    // Flickable's flickableDirection values.
    switch (item->property("flickableDirection").toInt()) {
    case 0x2: // VerticalFlick
    case 0x3: // HorizontalAndVerticalFlick
        return true;
    case 0x0: // AutoFlickDirection
        // Any difference counts, so content of 300 in an item of 400 still scrolls upright here,
        // but not under AutoFlickIfNeeded.
        return !qFuzzyCompare(contentHeight, item->height());
    case 0xc: // AutoFlickIfNeeded
        return contentHeight > item->height();
    default:
        return false;
    }
}

} // namespace

WheelScroller::WheelScroller(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void WheelScroller::setFlickable(QQuickItem *flickable)
{
    if (m_flickable == flickable)
        return;
    watchEvents(m_flickable, flickable, this);
    Q_EMIT flickableChanged();
}

qreal WheelScroller::lineHeight() const
{
    // Zero or less means no height was set, and the application font decides at each call.
    if (m_lineHeight > 0)
        return m_lineHeight;
    return QFontMetricsF(QGuiApplication::font()).lineSpacing();
}

void WheelScroller::setLineHeight(qreal height)
{
    if (qFuzzyCompare(m_lineHeight, height))
        return;
    m_lineHeight = height;
    Q_EMIT lineHeightChanged();
}

// With 3 lines a notch and a line height of 20, an angle of 120 gives 60 pixels and an angle of 30
// gives 15. Pixel deltas, where the device sends them, are taken unscaled.
qreal WheelScroller::step(const QWheelEvent &event, qreal lineHeight)
{
    if (!event.pixelDelta().isNull())
        return event.pixelDelta().y();
    // 120 is one notch; finer wheels send parts of it.
    return event.angleDelta().y() / 120.0 * QGuiApplication::styleHints()->wheelScrollLines() * lineHeight;
}

void WheelScroller::scroll(QQuickItem *flickable, qreal pixels)
{
    if (!flickable || pixels == 0)
        return;
    // A flick still running would go on moving contentY after it is set below.
    QMetaObject::invokeMethod(flickable, "cancelFlick");
    const qreal originY = flickable->property("originY").toReal();
    const qreal top = originY - flickable->property("topMargin").toReal();
    const qreal bottom = originY + flickable->property("contentHeight").toReal()
        + flickable->property("bottomMargin").toReal() - flickable->height();
    const qreal now = flickable->property("contentY").toReal();
    // Positive pixels move towards the top. With origin 0, margins of 10, content of 1000 and a
    // height of 400, the range is -10 to 610, and 60 pixels take 100 to 40. Content of 200 would
    // put bottom at -190, below top; std::max() then pins the list to -10, as std::clamp() needs
    // ordered bounds.
    const qreal next = std::clamp(now - pixels, top, std::max(top, bottom));
    if (next != now)
        flickable->setProperty("contentY", next);
}

QQuickItem *WheelScroller::target() const
{
    if (m_flickable)
        return m_flickable;
    // The innermost match wins, and the search runs anew for each turn, so changed parents or
    // content are seen.
    for (QQuickItem *around = parentItem(); around; around = around->parentItem()) {
        if (scrollsUpright(around))
            return around;
    }
    return nullptr;
}

bool WheelScroller::isSideways(const QWheelEvent &event)
{
    const QPoint angle = event.angleDelta();
    const QPoint pixels = event.pixelDelta();
    // A tie, including two zero deltas, counts as upright.
    return std::abs(angle.x()) > std::abs(angle.y()) || std::abs(pixels.x()) > std::abs(pixels.y());
}

bool WheelScroller::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_flickable || event->type() != QEvent::Wheel)
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    // Sideways and Shift turns keep the list's own handling.
    if (isSideways(*wheel) || (wheel->modifiers() & Qt::ShiftModifier))
        return false;
    scroll(m_flickable, step(*wheel, lineHeight()));
    wheel->accept();
    // The turn ends here even when the list is at its end and did not move.
    return true;
}

void WheelScroller::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    QQuickItem *list = target();
    // Ignored, the turn goes on to the items beneath. This test comes before the Shift branch,
    // which also stops the event posted there from being posted again.
    if (isSideways(*event) || !list) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        // Shift turns the wheel sideways: the same turn, across and without Shift, goes to
        // whatever lies beneath (this item lets sideways turns pass).
        if (QQuickWindow *shown = window()) {
            // An angle of (0, 120) becomes (120, 0). The window expects scene coordinates, hence
            // the mapping, and the event queue owns the posted event and deletes it.
            auto *across = new QWheelEvent(mapToScene(event->position()), event->globalPosition(), event->pixelDelta().transposed(),
                                           angle.transposed(), event->buttons(),
                                           event->modifiers() & ~Qt::ShiftModifier, event->phase(),
                                           event->inverted(), event->source(), event->pointingDevice());
            across->setTimestamp(event->timestamp() + 1);
            QCoreApplication::postEvent(shown, across);
        }
        event->accept();
        return;
    }
    scroll(list, step(*event, lineHeight()));
    event->accept();
}
