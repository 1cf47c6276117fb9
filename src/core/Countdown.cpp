/*
 * Runs one wait on either of two clocks, m_timer or m_left; m_handDriven picks the one start() and
 * isActive() use, and is never reset.
 */
#include "core/Countdown.h"

Countdown::Countdown(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_interval(interval)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &Countdown::ranOut);
}

void Countdown::start()
{
    if (m_handDriven)
        m_left = m_interval;
    else
        m_timer.start();
}

void Countdown::stop()
{
    m_timer.stop();
    m_left = std::chrono::milliseconds(-1);
}

bool Countdown::isActive() const
{
    return m_handDriven ? m_left.count() >= 0 : m_timer.isActive();
}

void Countdown::handDriven()
{
    if (m_handDriven)
        return;
    m_handDriven = true;
    if (m_timer.isActive()) {
        m_timer.stop();
        m_left = m_interval;
    }
}

void Countdown::advance(std::chrono::milliseconds time)
{
    if (!m_handDriven || m_left.count() < 0)
        return;
    // With 500 ms left, 200 leaves 300; 300 more reaches 0, which already counts as run out.
    m_left -= time;
    if (m_left.count() > 0)
        return;
    // Idle before the signal, so a directly connected slot can call start() and keep its new wait.
    m_left = std::chrono::milliseconds(-1);
    Q_EMIT ranOut();
}
