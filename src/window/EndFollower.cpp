#include "window/EndFollower.h"

#include "core/EventWatch.h"
#include "core/Log.h"

#include <QEasingCurve>
#include <QPointerEvent>
#include <QQuickWindow>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Calls one of the list's own methods (ListView's), saying so in the log when it has none.
template <typename... Args>
bool callList(QQuickItem *list, const char *method, Args... args)
{
    if (QMetaObject::invokeMethod(list, method, args...))
        return true;
    logLine(u"EndFollower", u"The list has no method %1"_s.arg(QLatin1StringView(method)), LogLevel::Warning);
    return false;
}

std::optional<QPointF> scenePositionOf(const QEvent *event)
{
    const QList<QEventPoint> &points = static_cast<const QPointerEvent *>(event)->points();
    if (points.isEmpty())
        return std::nullopt;
    return points.constFirst().scenePosition();
}

} // namespace

EndFollower::EndFollower(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
    m_scroll.setStartValue(0.0);
    m_scroll.setEndValue(1.0);
    m_scroll.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { step(value.toReal()); });
    connect(&m_scroll, &QAbstractAnimation::stateChanged, this, &EndFollower::scrollingChanged);
    // Rows made on the way may have moved the end: it is placed exactly as the way ends.
    connect(&m_scroll, &QAbstractAnimation::finished, this, [this] {
        if (m_following)
            pin();
    });
}

EndFollower::~EndFollower()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void EndFollower::setList(QQuickItem *list)
{
    if (m_list == list)
        return;
    if (m_list)
        m_list->disconnect(this);
    m_list = list;
    if (m_list) {
        connect(m_list, &QQuickItem::heightChanged, this, &EndFollower::keep);
        connect(m_list, &QQuickItem::widthChanged, this, &EndFollower::keep);
    }
    Q_EMIT listChanged();
    keep();
}

void EndFollower::setContentY(qreal y)
{
    if (m_contentY == y)
        return;
    const qreal before = m_contentY;
    m_contentY = y;
    Q_EMIT contentYChanged();
    if (m_placing)
        return;
    if (m_wheeling || m_touching || m_moving) {
        // The user moved it up, away from the end.
        if (y < before - 0.5) {
            setFollowing(false);
            m_scroll.stop();
        }
        return;
    }
    keep();
}

void EndFollower::setContentHeight(qreal height)
{
    if (m_contentHeight == height)
        return;
    m_contentHeight = height;
    Q_EMIT contentHeightChanged();
    keep();
}

void EndFollower::setOriginY(qreal y)
{
    if (m_originY == y)
        return;
    m_originY = y;
    Q_EMIT originYChanged();
    keep();
}

void EndFollower::setCount(int count)
{
    if (m_count == count)
        return;
    m_count = count;
    Q_EMIT countChanged();
    keep();
}

void EndFollower::setMoving(bool moving)
{
    if (m_moving == moving)
        return;
    m_moving = moving;
    Q_EMIT movingChanged();
    if (!moving)
        settle();
}

void EndFollower::setTrailing(qreal trailing)
{
    if (m_trailing == trailing)
        return;
    m_trailing = trailing;
    Q_EMIT trailingChanged();
    keep();
}

void EndFollower::follow(int duration)
{
    m_scroll.stop();
    setFollowing(true);
    if (!m_list || duration <= 0 || !isVisible()) {
        pin();
        return;
    }
    const qreal from = m_list->property("contentY").toReal();
    pin();
    const qreal to = m_list->property("contentY").toReal();
    if (std::abs(to - from) < 0.5)
        return;
    const qreal screen = m_list->height();
    m_scrollFrom = std::clamp(from, to - screen, to + screen);
    m_scrollTo = to;
    moveTo(m_scrollFrom);
    m_scroll.setDuration(duration);
    m_scroll.start();
}

void EndFollower::scrollByKey(int key)
{
    if (!m_list)
        return;
    m_scroll.stop();
    switch (key) {
    case Qt::Key_Home: {
        setFollowing(false);
        const QScopedValueRollback placing(m_placing, true);
        callList(m_list, "positionViewAtBeginning");
        return;
    }
    case Qt::Key_End:
        follow(0);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const bool down = key == Qt::Key_PageDown;
        if (!down)
            setFollowing(false);
        const qreal page = m_list->height() * 0.9;
        const qreal bottom = std::max(top(), m_originY + m_contentHeight + m_list->property("bottomMargin").toReal()
                                                 - m_list->height());
        moveTo(std::clamp(m_list->property("contentY").toReal() + (down ? page : -page), top(), bottom));
        if (down && isAtEnd())
            follow(0);
        return;
    }
    default:
        return;
    }
}

void EndFollower::updatePolish()
{
    if (m_following && !isScrolling() && !m_touching && !m_moving)
        pin();
}

void EndFollower::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange) {
        watchWindow(value.window);
        keep();
    }
    QQuickItem::itemChange(change, value);
}

bool EndFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Wheel:
        // What the wheel does is seen as the list moves; the verdict comes once it has.
        if (const auto at = scenePositionOf(event); at && isOverList(*at)) {
            m_wheeling = true;
            QMetaObject::invokeMethod(this, &EndFollower::settle, Qt::QueuedConnection);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        if (const auto at = scenePositionOf(event); at && isOverList(*at))
            m_touching = true;
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // A flick may start as the button goes up: the verdict waits for it to end.
        if (m_touching) {
            m_touching = false;
            QMetaObject::invokeMethod(this, &EndFollower::settle, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return false;
}

std::optional<qreal> EndFollower::endY() const
{
    if (!m_list)
        return std::nullopt;
    qreal bottom = 0;
    // The list's own count, which its signal may tell only once it has laid the change out.
    const int count = m_list->property("count").toInt();
    if (count > 0) {
        QQuickItem *last = nullptr;
        if (!callList(m_list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last), Q_ARG(int, count - 1)) || !last)
            return std::nullopt;
        bottom = last->y() + last->height() + m_trailing;
    } else if (auto *header = m_list->property("headerItem").value<QQuickItem *>()) {
        // With no rows the footer comes right under the header. The view may leave the footer
        // where its rows were until it lays it out again: following it there would keep the list
        // scrolled far below its header, showing nothing.
        bottom = header->y() + header->height() + m_trailing;
    } else if (auto *footer = m_list->property("footerItem").value<QQuickItem *>()) {
        bottom = footer->y() + m_trailing;
    } else {
        return top();
    }
    return std::max(top(), bottom - m_list->height());
}

bool EndFollower::isAtEnd() const
{
    const std::optional<qreal> end = endY();
    return end && m_list->property("contentY").toReal() >= *end - 1;
}

qreal EndFollower::top() const
{
    return m_originY - (m_list ? m_list->property("topMargin").toReal() : 0);
}

void EndFollower::setFollowing(bool following)
{
    if (m_following == following)
        return;
    m_following = following;
    Q_EMIT followingChanged();
}

void EndFollower::keep()
{
    if (m_following && !isScrolling() && !m_touching && !m_moving)
        polish();
}

void EndFollower::pin()
{
    if (!m_list)
        return;
    std::optional<qreal> end = endY();
    if (!end) {
        // The last row is far from the rows made: the list makes it, and the rows around it.
        const QScopedValueRollback placing(m_placing, true);
        callList(m_list, "positionViewAtEnd");
        end = endY();
    }
    if (end)
        moveTo(*end);
}

void EndFollower::moveTo(qreal y)
{
    if (!m_list || std::abs(m_list->property("contentY").toReal() - y) < 0.01)
        return;
    const QScopedValueRollback placing(m_placing, true);
    m_list->setProperty("contentY", y);
}

void EndFollower::step(qreal progress)
{
    // The end is taken afresh at each step, as rows made on the way change where it is; while
    // the last row is being made, the end it had at the start.
    m_scrollTo = endY().value_or(m_scrollTo);
    moveTo(m_scrollFrom + (m_scrollTo - m_scrollFrom) * progress);
}

void EndFollower::settle()
{
    m_wheeling = false;
    if (m_touching || m_moving)
        return;
    if (!m_following && isAtEnd())
        setFollowing(true);
    keep();
}

bool EndFollower::isOverList(QPointF scenePosition) const
{
    return m_list && m_list->isVisible() && m_list->contains(m_list->mapFromScene(scenePosition));
}

void EndFollower::watchWindow(QQuickWindow *window)
{
    watchEvents(m_window, window, this);
}
