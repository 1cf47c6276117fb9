#include "core/Cancellation.h"

#include "core/Errors.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

struct CancellationToken::State {
    std::atomic<bool> cancelled = false;
    std::mutex mutex;
    // Signalled when a callback run by cancel() returns.
    std::condition_variable finished;
    CallbackId nextId = 1;
    std::vector<std::pair<CallbackId, Callback>> callbacks;
    // The callback cancel() is running now (0 for none) and the thread running it.
    CallbackId running = 0;
    std::thread::id runningOn;
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{
}

void CancellationToken::cancel() const
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->cancelled.exchange(true))
        return;
    // One at a time, outside the lock: a callback may register or remove callbacks of its own.
    // Callbacks registered from now on run at once in onCancel.
    while (!m_state->callbacks.empty()) {
        auto [id, callback] = std::move(m_state->callbacks.front());
        m_state->callbacks.erase(m_state->callbacks.begin());
        m_state->running = id;
        m_state->runningOn = std::this_thread::get_id();
        lock.unlock();
        callback();
        lock.lock();
        m_state->running = 0;
        m_state->finished.notify_all();
    }
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled.load();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationToken::CallbackId CancellationToken::onCancel(Callback callback) const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled.load()) {
            const CallbackId id = m_state->nextId++;
            m_state->callbacks.emplace_back(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancellationToken::removeCallback(CallbackId id) const
{
    if (id == 0)
        return;
    std::unique_lock lock(m_state->mutex);
    std::erase_if(m_state->callbacks, [id](const auto &entry) { return entry.first == id; });
    // Running on another thread: wait, so that nothing it uses goes away under it. From inside
    // the callback itself waiting would never end.
    if (m_state->running == id && m_state->runningOn != std::this_thread::get_id())
        m_state->finished.wait(lock, [this, id] { return m_state->running != id; });
}

CancellationRegistration::CancellationRegistration(CancellationToken token,
                                                   CancellationToken::Callback callback)
    : m_token(std::move(token))
{
    m_id = m_token.onCancel(std::move(callback));
}

CancellationRegistration::~CancellationRegistration()
{
    m_token.removeCallback(m_id);
}
