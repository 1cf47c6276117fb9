#include "rendering/PacedStart.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

struct Queue {
    QList<QPointer<PacedStart>> waiting;
    bool scheduled = false;
};

Queue &queue()
{
    static Queue shared;
    return shared;
}

// Two hops of the event loop: the first turn after a start is the web engine's, which sets the
// new view's page up in a posted event of its own; the next start waits for the turn after it.
void schedule(int hops)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [hops] {
            if (hops > 1)
                schedule(hops - 1);
            else
                PacedStart::startNext();
        },
        Qt::QueuedConnection);
}

} // namespace

PacedStart::PacedStart(QObject *parent)
    : QObject(parent)
{
}

PacedStart::~PacedStart()
{
    queue().waiting.removeAll(this);
}

void PacedStart::componentComplete()
{
    m_complete = true;
    if (m_active)
        wait();
}

void PacedStart::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    if (!m_complete)
        return;
    if (active) {
        wait();
        return;
    }
    queue().waiting.removeAll(this);
    if (m_ready) {
        m_ready = false;
        Q_EMIT readyChanged();
    }
}

void PacedStart::wait()
{
    Queue &q = queue();
    q.waiting.append(this);
    // The first after a pause at once, as a single view is made with its row; the next ones wait.
    if (!q.scheduled)
        startNext();
}

void PacedStart::startNext()
{
    Queue &q = queue();
    q.scheduled = false;
    while (!q.waiting.isEmpty()) {
        const QPointer<PacedStart> next = q.waiting.takeFirst();
        // One whose scene is being torn down starts nothing.
        const QQmlContext *context = next ? qmlContext(next) : nullptr;
        if (!context || !context->isValid())
            continue;
        // Those made meanwhile wait for the turn after the web engine's.
        q.scheduled = true;
        schedule(2);
        next->m_ready = true;
        Q_EMIT next->readyChanged();
        break;
    }
}
