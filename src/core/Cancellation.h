#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// One token per run. Copies share one state: cancelling any copy cancels them all. Every awaited
// call of the run takes it; cancelling aborts the reply, process or timer behind that call.
class CancellationToken final
{
public:
    using Callback = std::function<void()>;
    using CallbackId = quint64;

    CancellationToken();

    // Idempotent. Runs each registered callback once, in registration order, on the calling thread.
    void cancel() const;
    [[nodiscard]] bool isCancelled() const;
    // Throws CancelledError once cancelled.
    void throwIfCancelled() const;

    // Registers a callback; when the token is already cancelled it runs at once and 0 is returned.
    CallbackId onCancel(Callback callback) const;
    // The callback will not run. When cancel() is running it on another thread right now, waits
    // until it has returned (as std::stop_callback does); from inside the callback it does not.
    void removeCallback(CallbackId id) const;

    bool operator==(const CancellationToken &other) const { return m_state == other.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Keeps a callback registered for the lifetime of a scope. Once it is gone the callback is not
// running and never will, so the callback may use what the scope owns.
class CancellationRegistration final
{
public:
    CancellationRegistration(CancellationToken token, CancellationToken::Callback callback);
    ~CancellationRegistration();
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;

private:
    CancellationToken m_token;
    CancellationToken::CallbackId m_id = 0;
};
