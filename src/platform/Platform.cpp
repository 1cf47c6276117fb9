/*
 * Chooses a window from Qt's own focus and top-level lists, so a panel can still get a parent
 * while no window has focus.
 */
#include "platform/Platform.h"

#include <QGuiApplication>
#include <QWindow>

namespace Platform {

QWindow *keyWindow()
{
    if (QWindow *focused = QGuiApplication::focusWindow())
        return focused;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (window->isVisible())
            return window;
    }
    return windows.isEmpty() ? nullptr : windows.constFirst();
}

} // namespace Platform
