#include "core/Notifier.h"

#include <QCoreApplication>

Notifier::Notifier()
    : m_state(std::make_shared<State>())
    , m_context(new QObject)
{
}

Notifier::~Notifier()
{
    // Whoever still waits here is resumed on a later turn, when what owned this notifier is gone:
    // its check that the owner still lives then ends it, instead of its frame waiting for ever.
    std::vector<std::coroutine_handle<>> waiters = std::exchange(m_state->waiters, {});
    m_state.reset();
    if (!waiters.empty() && QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [waiters = std::move(waiters)] {
                for (const std::coroutine_handle<> waiter : waiters)
                    waiter.resume();
            },
            Qt::QueuedConnection);
    }
    m_context->deleteLater();
}

bool Notifier::Awaiter::await_ready() const noexcept
{
    return std::exchange(state->notified, false);
}

void Notifier::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    state->waiters.push_back(waiter);
}

void Notifier::notify()
{
    notify(m_state, m_context);
}

void Notifier::notify(const std::weak_ptr<State> &weak, QObject *context)
{
    const std::shared_ptr<State> state = weak.lock();
    if (!state)
        return;
    if (state->waiters.empty()) {
        state->notified = true;
        return;
    }
    if (state->scheduled)
        return;
    state->scheduled = true;
    auto wake = [weak] {
        const std::shared_ptr<State> alive = weak.lock();
        if (!alive)
            return;
        alive->scheduled = false;
        alive->notified = false;
        // A resumed waiter may wait again or destroy the notifier; the list is taken first.
        const std::vector<std::coroutine_handle<>> waiters = std::exchange(alive->waiters, {});
        for (const std::coroutine_handle<> waiter : waiters)
            waiter.resume();
    };
    QMetaObject::invokeMethod(context, std::move(wake), Qt::QueuedConnection);
}
