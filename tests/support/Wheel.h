#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>

namespace testsupport {

// Turns the wheel at `position` in the window, as the desktop would: `angle` in eighths of a
// degree, 120 a notch, positive away from the user (towards the start of a list).
inline void wheelIn(QWindow *window, QPoint position, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF global = window->mapToGlobal(QPointF(position));
    QWheelEvent event(QPointF(position), global, QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    // Later than every event the test library has sent: Qt Quick drops pointer events older than
    // the last one it saw.
    static ulong timestamp = 0;
    timestamp = std::max(timestamp + 100, ulong(QDateTime::currentMSecsSinceEpoch()));
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace testsupport
