#pragma once

#include <QObject>

#include <coroutine>
#include <memory>
#include <vector>

// Lets coroutines wait until something they watch may have changed:
//
//     while (!ready())
//         co_await notifier.wait();
//
// notify() wakes every waiter on a later turn of the event loop; several notifications before that
// wake them once, and a notification with nobody waiting lets the next wait() pass at once. A
// waiter checks again what it waits for, so a wake without a change does no harm. Unlike awaiting a
// signal, a burst of notifications never reaches a waiter that has moved on, and the notifier may
// be destroyed by the very coroutine it wakes. Waiters left when it is destroyed are resumed on a
// later turn, so each must check that what it waits on still exists. One thread.
class Notifier final
{
    struct State {
        std::vector<std::coroutine_handle<>> waiters;
        bool notified = false;
        bool scheduled = false;
    };

public:
    Notifier();
    ~Notifier();
    Notifier(const Notifier &) = delete;
    Notifier &operator=(const Notifier &) = delete;

    struct Awaiter {
        State *state;
        [[nodiscard]] bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const noexcept {}
    };
    [[nodiscard]] Awaiter wait() { return Awaiter{m_state.get()}; }

    void notify();
    // Notifies whenever `sender` emits `signal`, for as long as this notifier lives.
    template <typename Sender, typename Signal>
    void notifyOn(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, m_context, [state = std::weak_ptr<State>(m_state), context = m_context] {
            notify(state, context);
        });
    }

private:
    static void notify(const std::weak_ptr<State> &state, QObject *context);

    std::shared_ptr<State> m_state;
    // Receives the queued wakes and the connections; deleted later, never inside a wake.
    QObject *m_context;
};
