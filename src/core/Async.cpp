#include "core/Async.h"

#include "core/Log.h"
#include "core/Notifier.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

std::unique_ptr<CancellationRegistration> abortOnCancel(QNetworkReply *reply, CancellationToken token)
{
    QPointer<QNetworkReply> guard(reply);
    // AutoConnection: aborts at once on the reply's thread, queued from any other thread.
    auto abort = [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard, [guard] {
                if (guard && guard->isRunning())
                    guard->abort();
            });
    };
    return std::make_unique<CancellationRegistration>(std::move(token), std::move(abort));
}

QCoro::Task<ReplyPtr> awaitReply(QNetworkReply *raw, CancellationToken token)
{
    ReplyPtr reply(raw);
    const QPointer<QNetworkReply> alive(raw);
    const auto registration = abortOnCancel(raw, token);
    if (!reply->isFinished()) {
        // Woken through a notifier of our own rather than a wait queued on the reply: a reply its
        // manager deletes (the manager's owner going away mid-request) must still end this wait.
        Notifier news;
        news.notifyOn(raw, &QNetworkReply::finished);
        news.notifyOn(raw, &QObject::destroyed);
        while (alive && !alive->isFinished())
            co_await news.wait();
    }
    if (!alive) {
        (void)reply.release();
        throw CancelledError();
    }
    if (token.isCancelled())
        throw CancelledError();
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw TimeoutError();
    co_return reply;
}

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(duration);
    QPointer<QTimer> guard(&timer);
    // Cancelling restarts the timer at zero, which wakes the waiting coroutine on the next turn.
    auto wake = [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard, [guard] {
                if (guard)
                    guard->start(0);
            });
    };
    CancellationRegistration registration(token, std::move(wake));
    timer.start();
    co_await timer;
    token.throwIfCancelled();
}

namespace {
QCoro::Task<> guarded(QCoro::Task<> task, QString tag)
{
    try {
        co_await std::move(task);
    } catch (const CancelledError &) {
        // Cancellation is how a run ends on request; nothing to report.
    } catch (const std::exception &error) {
        logLine(tag, u"task failed: "_s + describeError(error), LogLevel::Warning);
    } catch (...) {
        logLine(tag, u"task failed with an unknown error"_s, LogLevel::Warning);
    }
}
} // namespace

void spawn(QCoro::Task<> task, QString tag)
{
    // The returned task is dropped on purpose: a QCoro task outlives its handle and frees itself
    // when it finishes, and guarded() has already caught everything it could throw.
    guarded(std::move(task), std::move(tag));
}
