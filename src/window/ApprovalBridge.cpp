/*
 * Holds each asking coroutine until its request is answered. ask puts a Waiting entry in m_waiting
 * and awaits the Answer it shares with that entry; decide, refuseAll and withdraw remove entries
 * and fill in their answers, which wakes the coroutine. currentChanged goes out when the front of
 * the line changes, as that is the request current returns.
 */
#include "window/ApprovalBridge.h"

#include "core/Notifier.h"

#include <QCoreApplication>
#include <QPointer>

// Shared by the waiting coroutine and its entry in the line, so it is still there for the
// coroutine once the entry is gone. No value means not answered yet.
struct ApprovalBridge::Answer {
    std::optional<bool> value;
    Notifier given;

    // Only the first answer counts.
    void give(bool allow)
    {
        if (value)
            return;
        // Set before notifying, so the loop in ask finds the value when it wakes.
        value = allow;
        given.notify();
    }
};

namespace {
// A free coroutine keeps its parameters in its own frame. Captures of a coroutine lambda would
// live in the lambda object, which may be gone while the call is suspended.
QCoro::Task<bool> askThrough(QPointer<ApprovalBridge> bridge, PendingToolCall request, CancellationToken token)
{
    if (!bridge)
        co_return false;
    co_return co_await bridge->ask(std::move(request), std::move(token));
}
} // namespace

ApprovalBridge::ApprovalBridge(QObject *parent)
    : QObject(parent)
{
}

ApprovalBridge::~ApprovalBridge()
{
    // After waking, ask touches only its Answer and not the bridge, so it can finish after this.
    refuseAll();
}

QCoro::Task<bool> ApprovalBridge::ask(PendingToolCall request, CancellationToken token)
{
    auto answer = std::make_shared<Answer>();
    // A run cancelled beforehand never joins the line, so the sheet does not flash up for it.
    if (token.isCancelled())
        co_return false;
    // Positions shift as others are answered; the serial lets withdraw find this very request.
    const quint64 serial = m_nextSerial++;
    m_waiting.append(Waiting{serial, std::move(request), answer});
    if (m_waiting.size() == 1)
        Q_EMIT currentChanged();

    // Cancelling may happen on any thread; the line is changed on this one. The bridge is looked
    // at only there, and only while the request still waits.
    QPointer<ApprovalBridge> self(this);
    // The weak pointer keeps a stored callback from holding the answer. By the time the posted
    // call runs the user may have decided, hence the second look at the value.
    auto withdrawing = [self, serial, weak = std::weak_ptr<Answer>(answer)] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, serial, weak] {
            const auto alive = weak.lock();
            if (alive && !alive->value && self)
                self->withdraw(serial);
        });
    };
    // Registered after the request joined the line, so that withdraw can find it.
    CancellationRegistration registration(token, std::move(withdrawing));
    while (!answer->value)
        co_await answer->given.wait();
    co_return *answer->value;
}

Approval::Hook ApprovalBridge::hook()
{
    return [bridge = QPointer<ApprovalBridge>(this)](PendingToolCall request, CancellationToken token) {
        return askThrough(bridge, std::move(request), std::move(token));
    };
}

std::optional<PendingToolCall> ApprovalBridge::current() const
{
    if (m_waiting.isEmpty())
        return std::nullopt;
    return m_waiting.constFirst().request;
}

void ApprovalBridge::decide(bool allow)
{
    if (m_waiting.isEmpty())
        return;
    // Taken out before answering, so code woken by the answer already sees the next request as the
    // current one.
    const Waiting shown = m_waiting.takeFirst();
    shown.answer->give(allow);
    Q_EMIT currentChanged();
}

void ApprovalBridge::refuseAll()
{
    if (m_waiting.isEmpty())
        return;
    // The line is emptied first: the loop runs over its own list, and a request that arrives
    // meanwhile waits in the new one.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &request : waiting)
        request.answer->give(false);
    Q_EMIT currentChanged();
}

void ApprovalBridge::withdraw(quint64 serial)
{
    const auto found = std::find_if(m_waiting.cbegin(), m_waiting.cend(),
                                    [serial](const Waiting &waiting) { return waiting.serial == serial; });
    // Already answered and gone from the line: nothing to withdraw.
    if (found == m_waiting.cend())
        return;
    // Noted before erasing, which invalidates the iterator. Taking out a request further back
    // leaves the shown one, so no signal is sent then.
    const bool wasShown = found == m_waiting.cbegin();
    found->answer->give(false);
    m_waiting.erase(found);
    if (wasShown)
        Q_EMIT currentChanged();
}
