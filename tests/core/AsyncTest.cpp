/*
 * Checks how the coroutine helpers end: with a value, with the error that was thrown, or with
 * CancelledError. The request tests go through fetch(), which turns a reply from the scripted
 * server into one line of text, and awaitTask() drives the task and holds its outcome. Tests that
 * expect an interruption check that the task finished before they look at the kind of error, since
 * a task still suspended has none. The rest covers sleeping, work on another thread, tasks nobody
 * awaits and the lifetime of coroutine arguments.
 */
#include "core/Async.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::awaitTask;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

namespace {
// The request and the token are taken by value because the coroutine's frame keeps its parameters
// across the wait, where a reference to a caller's temporary would dangle. The result joins status
// and body, as in "200 fine".
QCoro::Task<QByteArray> fetch(QNetworkAccessManager *network, QNetworkRequest request,
                              CancellationToken token)
{
    ReplyPtr reply = co_await awaitReply(network->get(request), token);
    co_return QByteArray::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
        + ' ' + reply->readAll();
}

// Members are destroyed in reverse order, so the manager goes before the server its requests went
// to; keep the server declared first.
class AsyncTest : public ::testing::Test
{
protected:
    FakeServer server;
    QNetworkAccessManager network;
};
} // namespace

TEST_F(AsyncTest, ReturnsTheFinishedReplyWhateverItsStatus)
{
    server.on("GET", QStringLiteral("/ok"), ScriptedReply::text(200, "fine"));
    server.on("GET", QStringLiteral("/bad"), ScriptedReply::text(500, "broken"));

    auto ok = awaitTask(fetch(&network, QNetworkRequest(server.url(QStringLiteral("/ok"))), {}));
    ASSERT_TRUE(ok.ok()) << ok.errorText().toStdString();
    EXPECT_EQ(*ok.value, "200 fine");

    // An HTTP error status is a finished reply, not an exception: the 500 comes back with its body
    // for the caller to judge.
    auto bad = awaitTask(fetch(&network, QNetworkRequest(server.url(QStringLiteral("/bad"))), {}));
    ASSERT_TRUE(bad.ok());
    EXPECT_EQ(*bad.value, "500 broken");
}

TEST_F(AsyncTest, CancellingAHangingRequestEndsPromptlyAsCancelled)
{
    server.on("GET", QStringLiteral("/hang"), ScriptedReply::hang());
    CancellationToken token;
    QElapsedTimer clock;
    // Fires while awaitTask() is running. The clock starts at the cancel and not at the request,
    // so the limit of 200 ms below measures only how long the wait takes to end; the captured copy
    // of the token shares its state with the one passed to fetch().
    QTimer::singleShot(100ms, [token, &clock] {
        clock.start();
        token.cancel();
    });
    auto result = awaitTask(fetch(&network, QNetworkRequest(server.url(QStringLiteral("/hang"))), token));
    ASSERT_TRUE(result.finished);
    EXPECT_LT(clock.elapsed(), 200);
    EXPECT_TRUE(result.threw<CancelledError>());
    // Shows that the request had reached the server, so that a transfer under way was cancelled
    // and not one never sent.
    EXPECT_EQ(server.requestCount(), 1);
}

// The manager's owner going away mid-request deletes the reply under the wait: the wait must still
// end, or the awaiting coroutines stay suspended for ever.
TEST_F(AsyncTest, AReplyDeletedWithItsManagerEndsTheWaitAsCancelled)
{
    server.on("GET", QStringLiteral("/hang"), ScriptedReply::hang());
    auto *owned = new QNetworkAccessManager;
    // Waiting for the server to receive the request makes sure that the reply is pending when its
    // manager goes. deleteLater() puts the deletion off to the event loop instead of destroying
    // the manager inside the signal.
    QObject::connect(&server, &FakeServer::requestReceived, owned, [owned] { owned->deleteLater(); });
    // The token passed here is never cancelled, so the CancelledError can only come from the
    // deletion.
    auto result = awaitTask(fetch(owned, QNetworkRequest(server.url(QStringLiteral("/hang"))), {}), 5s);
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.threw<CancelledError>());
}

TEST_F(AsyncTest, TransferTimeOutIsNotCancellation)
{
    server.on("GET", QStringLiteral("/hang"), ScriptedReply::hang());
    QNetworkRequest request(server.url(QStringLiteral("/hang")));
    // In milliseconds. A time-out and a cancel both cut the transfer short, so callers depend on
    // the type of the error to tell a slow server from a user's stop.
    request.setTransferTimeout(150);
    auto result = awaitTask(fetch(&network, request, {}));
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.threw<TimeoutError>());
    EXPECT_FALSE(result.threw<CancelledError>());
}

TEST_F(AsyncTest, AlreadyCancelledTokenThrowsAtOnce)
{
    server.on("GET", QStringLiteral("/hang"), ScriptedReply::hang());
    CancellationToken token;
    // Cancelled before the request is made, so no later callback can be relied on to end the wait:
    // the state itself has to be looked at.
    token.cancel();
    auto result = awaitTask(fetch(&network, QNetworkRequest(server.url(QStringLiteral("/hang"))), token), 2s);
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.threw<CancelledError>());
}

TEST(Sleep, WaitsOrStopsOnCancel)
{
    auto slept = awaitTask(sleepFor(20ms, {}));
    EXPECT_TRUE(slept.ok());

    CancellationToken token;
    QTimer::singleShot(30ms, [token] { token.cancel(); });
    QElapsedTimer clock;
    clock.start();
    // A ten-minute sleep cancelled after 30 ms: ending within 2000 ms can only be the work of the
    // token.
    auto cancelled = awaitTask(sleepFor(10min, token), 5s);
    ASSERT_TRUE(cancelled.finished);
    EXPECT_TRUE(cancelled.threw<CancelledError>());
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(RunOffMainThread, RunsElsewhereAndCarriesValuesAndErrors)
{
    QThread *const mainThread = QThread::currentThread();
    auto where = awaitTask(runOffMainThread([] { return QThread::currentThread(); }));
    ASSERT_TRUE(where.ok());
    EXPECT_NE(*where.value, mainThread);

    // The lambda only throws, so without the written return type it would be deduced as void and
    // the error path of a function with a value would go untested.
    auto failed = awaitTask(runOffMainThread([]() -> int { throw VantryError(QStringLiteral("disk full")); }));
    EXPECT_TRUE(failed.threw<VantryError>());
    EXPECT_EQ(failed.errorText(), QStringLiteral("disk full"));

    int touched = 0;
    // The function writes to a local of the test, which is read only after the task has ended.
    auto done = awaitTask(runOffMainThread([&touched] { touched = 5; }));
    EXPECT_TRUE(done.ok());
    EXPECT_EQ(touched, 5);
}

namespace {
// Sleeps before it throws, so that the error arises later, from the event loop, and not while
// spawn() is still being called.
QCoro::Task<> failLater()
{
    co_await sleepFor(1ms, {});
    throw VantryError(QStringLiteral("boom"));
}

// Every way of constructing adds one and destruction takes one away, a moved-from object counting
// until it is destroyed. After balanced lifetimes the count is 0; a leak leaves it above, a double
// destruction below.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    Counted(const Counted &) { ++alive; }
    Counted(Counted &&) noexcept { ++alive; }
    ~Counted() { --alive; }
};

// Suspends while it holds both arguments, so they have to live in the coroutine's frame until it
// resumes.
QCoro::Task<int> consume(Counted counted, QString text)
{
    co_await sleepFor(1ms, {});
    Q_UNUSED(counted);
    co_return int(text.size());
}

// Passes one argument built inside the co_await expression and one copied from a named object,
// then adds the text lengths: 4 for "four" and 2 for "xy" give 6.
QCoro::Task<int> awaitWithTemporaries()
{
    const QString text = QStringLiteral("four");
    int total = co_await consume(Counted{}, text);
    Counted named;
    total += co_await consume(named, QStringLiteral("xy"));
    co_return total;
}
} // namespace

TEST(Spawn, LogsTheErrorOfATaskNobodyAwaits)
{
    testsupport::LogCapture log;
    spawn(failLater(), QStringLiteral("Probe"));
    // The failure comes after spawn() has returned, with no task left to ask, so the log is
    // watched until the line appears.
    EXPECT_TRUE(testsupport::waitUntil([&log] { return !log.matching(QStringLiteral("[Probe] task failed: boom")).isEmpty(); }));
}

TEST(Coroutines, ArgumentsBuiltInAnAwaitExpressionAreDestroyedOnce)
{
    auto result = awaitTask(awaitWithTemporaries());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.value, 6);
    EXPECT_EQ(Counted::alive, 0);
}
