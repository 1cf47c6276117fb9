#include "core/Cancellation.h"

#include "core/Errors.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

struct CancellationToken::State {
    std::atomic<bool> cancelled = false;
    std::mutex mutex;
    CallbackId nextId = 1;
    std::vector<std::pair<CallbackId, Callback>> callbacks;
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{
}

void CancellationToken::cancel() const
{
    std::vector<std::pair<CallbackId, Callback>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled.exchange(true))
            return;
        callbacks.swap(m_state->callbacks);
    }
    // Outside the lock: a callback may register or remove callbacks of its own.
    for (auto &entry : callbacks)
        entry.second();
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
    std::lock_guard lock(m_state->mutex);
    std::erase_if(m_state->callbacks, [id](const auto &entry) { return entry.first == id; });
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
