#pragma once

#include "Clocks.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

// Turns of the event loop that wait for events rather than spin, so a benchmark holds no core
// while the window has nothing to do. A turn is timed in the GUI thread's own time: the wait for
// the next event costs none, the work after it all, and other processes on a loaded machine do
// not stretch it.
namespace loopturns {

struct Turn {
    // Whether it handled anything.
    bool busy = false;
    double ms = 0;
};

// One turn; `wait` lets it wait for the next event when none is there.
inline Turn once(bool wait)
{
    const double before = threadCpuMs();
    const bool busy = QAbstractEventDispatcher::instance()->processEvents(
        wait ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    return {busy, threadCpuMs() - before};
}

// A timer that ends the wait of a turn at `afterMs`, when nothing else would.
class Wake
{
public:
    explicit Wake(double afterMs)
    {
        m_timer.setSingleShot(true);
        m_timer.start(int(afterMs));
    }

private:
    QTimer m_timer;
};

// Turns the loop for at least `forMs` and until `done()` holds, for 10 minutes at most; gives
// the longest turn.
inline double until(double forMs, const std::function<bool()> &done)
{
    constexpr double limitMs = 600000;
    QElapsedTimer whole;
    whole.start();
    const Wake limit(limitMs);
    // Ends the wait once the time asked for is up, and again should a timer come a little early.
    QTimer least;
    least.setSingleShot(true);
    least.setTimerType(Qt::PreciseTimer);
    double longest = 0;
    while (ms(whole) < forMs || !done()) {
        if (!least.isActive() && ms(whole) < forMs)
            least.start(int(forMs - ms(whole)) + 1);
        longest = std::max(longest, once(true).ms);
        if (ms(whole) > limitMs)
            break;
    }
    return longest;
}

} // namespace loopturns
