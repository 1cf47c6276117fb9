#include "agents/Approval.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "core/Log.h"
#include "core/Notifier.h"

#include <QCoreApplication>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace Approval {
namespace {
struct Waiting {
    std::optional<bool> answer;
    Notifier changed;
};

// Carries the hook's answer to the waiter; it may come after the waiter has given up. The hook
// lives here until it has answered, with whatever its coroutine captured.
QCoro::Task<> deliver(Hook hook, PendingToolCall request, CancellationToken token, std::shared_ptr<Waiting> waiting)
{
    bool answer = false;
    try {
        auto asking = hook(std::move(request), std::move(token));
        answer = co_await std::move(asking);
    } catch (const CancelledError &) {
        // The run was cancelled while the user was being asked.
    } catch (const std::exception &error) {
        logLine(u"Approval", u"the approval hook failed: "_s + describeError(error), LogLevel::Warning);
    }
    waiting->answer = answer;
    waiting->changed.notify();
}
} // namespace

QCoro::Task<bool> ask(Hook hook, PendingToolCall request, CancellationToken token)
{
    token.throwIfCancelled();
    auto waiting = std::make_shared<Waiting>();
    // Cancelling may happen on any thread; the wake happens on this one.
    auto wake = [weak = std::weak_ptr<Waiting>(waiting)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (const auto alive = weak.lock())
                    alive->changed.notify();
            },
            Qt::QueuedConnection);
    };
    CancellationRegistration registration(token, std::move(wake));
    spawn(deliver(std::move(hook), std::move(request), token, waiting), u"Approval"_s);
    while (!waiting->answer && !token.isCancelled())
        co_await waiting->changed.wait();
    token.throwIfCancelled();
    co_return *waiting->answer;
}

} // namespace Approval
