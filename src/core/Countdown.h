#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// A wait that each start() begins again and that says ranOut() once it has passed: a single-shot
// timer, or, once handDriven(), a wait whose time passes only through advance(), so that a test
// can step through code that paces itself without depending on how busy the machine is.
class Countdown final : public QObject
{
    Q_OBJECT

public:
    explicit Countdown(std::chrono::milliseconds interval, QObject *parent = nullptr);

    void start();
    void stop();
    [[nodiscard]] bool isActive() const;
    [[nodiscard]] std::chrono::milliseconds interval() const { return m_interval; }

    // From now on time passes only through advance(); a running wait keeps its whole interval.
    void handDriven();
    // Lets `time` pass on a hand-driven countdown; a wait it covers runs out.
    void advance(std::chrono::milliseconds time);

Q_SIGNALS:
    void ranOut();

private:
    std::chrono::milliseconds m_interval;
    QTimer m_timer;
    bool m_handDriven = false;
    // What is left of a hand-driven wait; negative when none runs.
    std::chrono::milliseconds m_left{-1};
};
