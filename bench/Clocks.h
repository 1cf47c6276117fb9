#pragma once

#include <QElapsedTimer>

#include <ctime>

// Milliseconds since the timer started.
inline double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The time this thread ran, which other processes on a loaded machine do not stretch.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
