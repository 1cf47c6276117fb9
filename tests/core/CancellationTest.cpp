/*
 * Checks the cancellation token, whose copies share one state, and the registration object that
 * ties a callback to a scope. The first tests use one thread and fix when callbacks run: once, in
 * the order they were added, or at once if the token is already cancelled. The last two fix what
 * destroying a registration does while its callback is running, on another thread and on the same
 * one.
 */
#include "core/Cancellation.h"
#include "core/Errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

TEST(CancellationToken, CopiesShareOneStateAndCallbacksRunOnceInOrder)
{
    CancellationToken token;
    const CancellationToken copy = token;
    std::vector<int> calls;
    token.onCancel([&calls] { calls.push_back(1); });
    copy.onCancel([&calls] { calls.push_back(2); });

    EXPECT_FALSE(copy.isCancelled());
    copy.cancel();
    // A second cancel, through the other copy, must not run the callbacks again.
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_THROW(token.throwIfCancelled(), CancelledError);
}

TEST(CancellationToken, LateCallbackRunsAtOnceAndRemovedOneNever)
{
    CancellationToken token;
    int removedCalls = 0;
    const auto id = token.onCancel([&removedCalls] { ++removedCalls; });
    token.removeCallback(id);
    {
        // Its destructor removes the callback at the end of this block, before the cancel.
        CancellationRegistration scoped(token, [&removedCalls] { ++removedCalls; });
    }
    token.cancel();
    EXPECT_EQ(removedCalls, 0);

    int late = 0;
    // The id 0 stands for a callback that was run at once and not stored, so there is nothing to
    // remove.
    EXPECT_EQ(token.onCancel([&late] { ++late; }), 0u);
    EXPECT_EQ(late, 1);
}

TEST(CancellationToken, CallbackMayTouchTheTokenWithoutDeadlock)
{
    CancellationToken token;
    bool sawCancelled = false;
    // Calls back into the same token from within cancel(); this would hang if cancel() held a
    // non-recursive lock while running callbacks.
    token.onCancel([token, &sawCancelled] {
        sawCancelled = token.isCancelled();
        token.onCancel([] {});
    });
    token.cancel();
    EXPECT_TRUE(sawCancelled);
}

TEST(CancellationToken, FreshTokensAreIndependent)
{
    CancellationToken a;
    CancellationToken b;
    a.cancel();
    EXPECT_FALSE(b.isCancelled());
    EXPECT_FALSE(a == b);
}

TEST(CancellationRegistration, GoingAwayOnAnotherThreadWaitsForItsRunningCallback)
{
    CancellationToken token;
    std::atomic<bool> started = false;
    std::atomic<bool> removing = false;
    std::atomic<bool> removed = false;
    std::atomic<bool> removedWhileRunning = false;
    auto registration = std::make_unique<CancellationRegistration>(token, [&] {
        started = true;
        // Holds the callback open until the other thread is about to destroy the registration, so
        // that the two overlap.
        while (!removing)
            std::this_thread::yield();
        // Give the other thread every chance to come back from the destructor while this runs.
        for (int i = 0; i < 20000 && !removed; ++i)
            std::this_thread::yield();
        removedWhileRunning = removed.load();
    });

    std::thread canceller([&token] { token.cancel(); });
    while (!started)
        std::this_thread::yield();
    std::thread remover([&] {
        removing = true;
        // Must block until the callback has returned; otherwise what the callback captured could
        // be destroyed while still in use.
        registration.reset();
        removed = true;
    });
    canceller.join();
    remover.join();
    EXPECT_FALSE(removedWhileRunning);
    EXPECT_TRUE(removed);
}

TEST(CancellationRegistration, MayGoAwayInsideItsOwnCallback)
{
    CancellationToken token;
    std::unique_ptr<CancellationRegistration> registration;
    int calls = 0;
    registration = std::make_unique<CancellationRegistration>(token, [&] {
        ++calls;
        // Here the destructor runs on the thread that is running the callback, so waiting for the
        // callback to end would never finish.
        registration.reset();
    });
    std::thread canceller([&token] { token.cancel(); });
    canceller.join();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(registration);
}
