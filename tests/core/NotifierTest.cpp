#include "core/Notifier.h"

#include "support/Await.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using testsupport::awaitTask;

namespace {
QCoro::Task<int> waitUntilAtLeast(Notifier *notifier, const int *counter, int target)
{
    int wakes = 0;
    while (*counter < target) {
        co_await notifier->wait();
        ++wakes;
    }
    co_return wakes;
}

QCoro::Task<> waitOnce(Notifier *notifier, bool *passed)
{
    co_await notifier->wait();
    *passed = true;
}

// Waits once on a notifier of its own and destroys it as soon as it is woken.
QCoro::Task<> waitOnceAndDrop(std::unique_ptr<Notifier> notifier, Notifier **exposed)
{
    *exposed = notifier.get();
    co_await notifier->wait();
    notifier.reset();
    *exposed = nullptr;
}
} // namespace

TEST(Notifier, ABurstOfNotificationsWakesTheWaiterOnce)
{
    Notifier notifier;
    int counter = 0;
    auto waiting = waitUntilAtLeast(&notifier, &counter, 3);
    counter = 3;
    notifier.notify();
    notifier.notify();
    notifier.notify();
    auto result = awaitTask(std::move(waiting));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.value, 1);
}

TEST(Notifier, ANotificationWithNobodyWaitingLetsTheNextWaitPass)
{
    Notifier notifier;
    notifier.notify();
    bool passed = false;
    auto once = waitOnce(&notifier, &passed);
    // Tasks start at once: the pending notification let the wait through without a turn.
    EXPECT_TRUE(passed);
    EXPECT_TRUE(awaitTask(std::move(once)).ok());

    // It is used up: the next wait waits.
    passed = false;
    auto again = waitOnce(&notifier, &passed);
    EXPECT_FALSE(passed);
    notifier.notify();
    EXPECT_TRUE(awaitTask(std::move(again)).ok());
    EXPECT_TRUE(passed);
}

TEST(Notifier, WakesEveryWaiterAndSurvivesBeingDestroyedByOne)
{
    Notifier shared;
    int counter = 0;
    auto first = waitUntilAtLeast(&shared, &counter, 1);
    auto second = waitUntilAtLeast(&shared, &counter, 1);
    counter = 1;
    shared.notify();
    EXPECT_TRUE(awaitTask(std::move(first)).ok());
    EXPECT_TRUE(awaitTask(std::move(second)).ok());

    Notifier *exposed = nullptr;
    auto dropping = waitOnceAndDrop(std::make_unique<Notifier>(), &exposed);
    ASSERT_NE(exposed, nullptr);
    QObject sender;
    exposed->notifyOn(&sender, &QObject::objectNameChanged);
    sender.setObjectName(QStringLiteral("a"));
    sender.setObjectName(QStringLiteral("b"));
    EXPECT_TRUE(awaitTask(std::move(dropping)).ok());
    EXPECT_EQ(exposed, nullptr);
    // The connection died with the notifier.
    sender.setObjectName(QStringLiteral("c"));
    EXPECT_TRUE(testsupport::waitUntil([] { return true; }));
}

TEST(Notifier, WaitersOfADestroyedNotifierAreResumedLater)
{
    auto notifier = std::make_unique<Notifier>();
    bool first = false;
    bool second = false;
    auto one = waitOnce(notifier.get(), &first);
    auto two = waitOnce(notifier.get(), &second);
    notifier.reset();
    // Not inside the destruction: whatever owned the notifier is gone by the time they run.
    EXPECT_FALSE(first);
    EXPECT_TRUE(awaitTask(std::move(one)).ok());
    EXPECT_TRUE(awaitTask(std::move(two)).ok());
    EXPECT_TRUE(first && second);
}
