#pragma once

#include "core/Errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace testsupport {

// What every awaited task ends with: done or not, and the error it threw, if any.
struct AwaitedBase {
    std::exception_ptr error;
    bool finished = false;

    [[nodiscard]] bool ok() const { return finished && !error; }
    template <typename E>
    [[nodiscard]] bool threw() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
        }
        return false;
    }
    // The user-facing text of the error, or empty.
    [[nodiscard]] QString errorText() const { return error ? describeCurrentError(error) : QString(); }
};

// The end of an awaited task: its value or the error it threw, never both.
template <typename T>
struct Awaited : AwaitedBase {
    std::optional<T> value;
};

template <>
struct Awaited<void> : AwaitedBase {
};

namespace detail {
// Processes events until `done()` or the deadline; a ticking timer keeps the wait from blocking
// past the deadline when nothing else happens. Gives the answer that ended the wait: asking
// again could see a state that has moved on.
template <typename Predicate>
bool spin(Predicate done, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QTimer tick;
    tick.start(10);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Awaited<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finished = true;
}
} // namespace detail

// Runs the event loop until the task ends (or the limit passes, leaving `finished` false) and
// returns its value or error. QCoro's own waitFor loses exceptions, hence this.
template <typename T>
Awaited<T> awaitTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    auto out = std::make_shared<Awaited<T>>();
    auto runner = detail::capture(std::move(task), out);
    detail::spin([&out] { return out->finished; }, limit);
    return *out;
}

// Runs the event loop until `done()` holds or the limit passes; returns done(). The limit only
// ends a wait for what will never come: it is far beyond how long anything takes on a busy machine.
template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    return detail::spin(std::move(done), limit);
}

} // namespace testsupport
