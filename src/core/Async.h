#pragma once

#include "core/Cancellation.h"
#include "core/Errors.h"

#include <QFuture>
#include <QNetworkReply>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (!reply)
            return;
        // A reply dropped while it runs stops its transfer, so the peer sees the connection close.
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Aborts the reply as soon as the token is cancelled, for as long as the registration lives.
[[nodiscard]] std::unique_ptr<CancellationRegistration> abortOnCancel(QNetworkReply *reply, CancellationToken token);

// Awaits the end of a reply, taking ownership of it. Cancelling the token aborts the reply and
// throws CancelledError, as does a reply its manager deletes meanwhile; a reply that Qt aborted
// for its transfer time-out throws TimeoutError. Every other outcome, HTTP and network errors included, is left for the caller to read.
QCoro::Task<ReplyPtr> awaitReply(QNetworkReply *reply, CancellationToken token);

// Waits for the duration, or throws CancelledError as soon as the token is cancelled.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancellationToken token);

// Hands a task that nobody awaits to the event loop: it runs to its end and an exception it
// throws is logged under the tag instead of vanishing.
void spawn(QCoro::Task<> task, QString tag);

namespace detail {
template <typename R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
};
} // namespace detail

// Runs blocking work (disk, CPU) on the thread pool and awaits it without blocking the caller's
// thread. An exception thrown by the work is rethrown to the awaiting coroutine.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> runOffMainThread(F work)
{
    using R = std::invoke_result_t<F>;
    auto wrapped = [work = std::move(work)]() mutable {
        detail::Outcome<R> outcome;
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    QFuture<detail::Outcome<R>> future = QtConcurrent::run(std::move(wrapped));
    detail::Outcome<R> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}
