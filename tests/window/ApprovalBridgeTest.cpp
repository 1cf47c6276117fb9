/*
 * Checks the queue between agent runs that need permission and the window that asks the user. A
 * request enters through the bridge's hook and suspends its caller; the oldest one is shown as
 * current until it is decided, refused or cancelled, and then the next takes its place. Each test
 * starts requests with ask(), acts on the bridge, and waits for the answers that capture()
 * records. A refusal arrives as false, a cancellation as an exception.
 */
#include "window/ApprovalBridge.h"

#include "agents/Approval.h"
#include "core/Errors.h"

#include "support/Await.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;

namespace {
PendingToolCall call(const QString &tool)
{
    return PendingToolCall{QUuid::createUuid(), tool, u"Create notes.txt"_s, ConnectorRisk::Edit};
}

// A request asked through the executor's path: the hook behind Approval::ask.
struct Asked {
    // Held by shared pointer because capture() writes to it after ask() has returned; moving the
    // struct leaves both sides on the same result.
    std::shared_ptr<testsupport::Awaited<bool>> result = std::make_shared<testsupport::Awaited<bool>>();
    QCoro::Task<> running;

    [[nodiscard]] bool answered() const { return result->finished; }
};

// Takes its arguments by value so that they live in the coroutine's frame across the suspension;
// references could dangle by then.
QCoro::Task<> capture(QCoro::Task<bool> task, std::shared_ptr<testsupport::Awaited<bool>> out)
{
    try {
        out->value = co_await std::move(task);
    } catch (...) {
        // Keeps the exception for the test to examine, since cancellation is reported this way.
        out->error = std::current_exception();
    }
    // Set last, so whoever sees the request as finished also finds its value or error in place.
    out->finished = true;
}

class ApprovalBridgeTest : public ::testing::Test
{
protected:
    // The coroutine starts running when called, so the request is already in line when this
    // returns and tests can look at current() straight away.
    Asked ask(const QString &tool, CancellationToken token = {})
    {
        Asked asked;
        asked.running = capture(Approval::ask(bridge->hook(), call(tool), std::move(token)), asked.result);
        return asked;
    }

    // Held by pointer so that a test can destroy the bridge while requests are still waiting.
    std::unique_ptr<ApprovalBridge> bridge = std::make_unique<ApprovalBridge>();
};

TEST_F(ApprovalBridgeTest, TheDecisionIsTheAnswer)
{
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        QSignalSpy shown(bridge.get(), &ApprovalBridge::currentChanged);
        Asked asked = ask(u"write_file"_s);
        ASSERT_TRUE(bridge->current().has_value());
        EXPECT_EQ(bridge->current()->tool, u"write_file"_s);
        EXPECT_FALSE(asked.answered());

        bridge->decide(allow);
        ASSERT_TRUE(testsupport::waitUntil([&] { return asked.answered(); }));
        EXPECT_EQ(asked.result->value, allow);
        EXPECT_FALSE(bridge->current().has_value());
        // One change shows the request and one clears it. The spy is made anew in each pass, so
        // the count does not add up across the two decisions.
        EXPECT_EQ(shown.size(), 2);
    }
}

TEST_F(ApprovalBridgeTest, ConcurrentRequestsAreAnsweredOnceEachInOrder)
{
    Asked first = ask(u"first"_s);
    Asked second = ask(u"second"_s);
    EXPECT_EQ(bridge->current()->tool, u"first"_s);
    // The count includes the request being shown.
    EXPECT_EQ(bridge->waitingCount(), 2);

    // A decision answers the request at the front and at once moves the second one up.
    bridge->decide(false);
    EXPECT_EQ(bridge->current()->tool, u"second"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.answered(); }));
    EXPECT_EQ(first.result->value, false);
    EXPECT_FALSE(second.answered());

    bridge->decide(true);
    // Deciding with nothing shown answers nothing.
    bridge->decide(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return second.answered(); }));
    EXPECT_EQ(second.result->value, true);
    EXPECT_EQ(first.result->value, false);
}

TEST_F(ApprovalBridgeTest, ClosingTheWindowRefusesEveryWaitingRequest)
{
    Asked first = ask(u"first"_s);
    Asked second = ask(u"second"_s);
    // Empties the whole line in one call; each waiting caller gets false, not a cancellation.
    bridge->refuseAll();
    EXPECT_FALSE(bridge->current().has_value());
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.answered() && second.answered(); }));
    EXPECT_EQ(first.result->value, false);
    EXPECT_EQ(second.result->value, false);

    // A request made after the bridge is gone is refused at once.
    Asked waiting = ask(u"third"_s);
    // Destroying the bridge has to release the waiting caller too, otherwise its run would stay
    // suspended.
    bridge.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return waiting.answered(); }));
    EXPECT_EQ(waiting.result->value, false);
    // The temporary bridge dies at the end of this statement, so the hook outlives it and must
    // still answer.
    const auto hook = ApprovalBridge().hook();
    auto late = awaitTask(Approval::ask(hook, call(u"late"_s), {}));
    EXPECT_EQ(late.value, false);
}

// A cancelled run's request leaves the line at once: from behind the one shown without touching
// the sheet, and when shown the sheet moves on to the next.
TEST_F(ApprovalBridgeTest, ACancelledRunsRequestLeavesTheLine)
{
    CancellationToken firstRun;
    CancellationToken secondRun;
    Asked first = ask(u"first"_s, firstRun);
    Asked second = ask(u"second"_s, secondRun);
    Asked third = ask(u"third"_s);
    QSignalSpy shown(bridge.get(), &ApprovalBridge::currentChanged);

    // Removes the middle one of three. The front request is unchanged, so no currentChanged is
    // expected.
    secondRun.cancel();
    EXPECT_EQ(bridge->waitingCount(), 2);
    EXPECT_EQ(bridge->current()->tool, u"first"_s);
    EXPECT_TRUE(shown.isEmpty());

    firstRun.cancel();
    EXPECT_EQ(bridge->current()->tool, u"third"_s);
    // The move from first to third is one change, with no empty state signalled in between.
    EXPECT_EQ(shown.size(), 1);
    // The runs see their cancellation, not an answer.
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.answered() && second.answered(); }));
    EXPECT_TRUE(first.result->threw<CancelledError>());
    EXPECT_TRUE(second.result->threw<CancelledError>());

    bridge->decide(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return third.answered(); }));
    EXPECT_EQ(third.result->value, true);

    // A run cancelled before it asks never shows.
    CancellationToken cancelled;
    cancelled.cancel();
    Asked never = ask(u"never"_s, cancelled);
    EXPECT_FALSE(bridge->current().has_value());
    ASSERT_TRUE(testsupport::waitUntil([&] { return never.answered(); }));
    EXPECT_TRUE(never.result->threw<CancelledError>());
}
} // namespace
