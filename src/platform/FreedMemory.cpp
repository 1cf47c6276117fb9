#include "platform/FreedMemory.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

#include <atomic>
#include <chrono>

namespace {

// How long the GUI thread has to stop asking before the trim starts. While it trims an arena the
// C library holds that arena's lock, and the GUI thread's allocations wait: a trim waits for the
// end of a burst (a chat's rows made, a long reply's parses) instead of falling in its middle.
constexpr std::chrono::milliseconds quiet{1000};

// Trims asked of the worker and not yet done; one asked while another runs runs after it.
std::atomic_int s_waiting{0};

void trimOnWorker()
{
    if (s_waiting.fetch_add(1) > 0)
        return;
    QThreadPool::globalInstance()->start([] {
        int seen = s_waiting.load();
        for (;;) {
            malloc_trim(0);
            if (s_waiting.compare_exchange_strong(seen, 0))
                return;
        }
    });
}

} // namespace

void FreedMemory::giveBack()
{
    // The application's, so it goes with it.
    static QPointer<QTimer> s_quiet;
    if (!s_quiet) {
        if (!QCoreApplication::instance())
            return;
        s_quiet = new QTimer(QCoreApplication::instance());
        s_quiet->setSingleShot(true);
        s_quiet->setInterval(quiet);
        QObject::connect(s_quiet, &QTimer::timeout, s_quiet, &trimOnWorker);
    }
    s_quiet->start();
}
