#pragma once

#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>

// One frame: a turn of a running event loop, then the window laid out and drawn. A bare
// processEvents() outside any loop never deletes the rows a list lets go (their deleteLater waits
// for a running loop), so they would pile up and the script engine's collector would slow down
// with them, which no scroll in the application does.
inline void drawFrame(QQuickWindow &window)
{
    QEventLoop turn;
    QTimer::singleShot(0, &turn, &QEventLoop::quit);
    turn.exec();
    (void)window.grabWindow();
}
