#include "rendering/PacedStart.h"

#include "support/Await.h"

#include <QCoreApplication>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Starts of the engine, not complete yet.
std::vector<std::unique_ptr<PacedStart>> startsOf(QQmlEngine &engine, int count)
{
    std::vector<std::unique_ptr<PacedStart>> starts;
    for (int i = 0; i < count; ++i) {
        starts.push_back(std::make_unique<PacedStart>());
        QQmlEngine::setContextForObject(starts.back().get(), engine.rootContext());
    }
    return starts;
}

} // namespace

// Web views of a long reply start one at a time: each start is followed by a turn of the event
// loop of its own, the one in which the web engine sets the new page up.
TEST(PacedStart, StartsOneAtATimeInTheOrderMadeAndPassesOverOnesGone)
{
    QQmlEngine engine;
    std::vector<std::unique_ptr<PacedStart>> starts = startsOf(engine, 4);
    for (const auto &start : starts)
        start->componentComplete();
    const auto ready = [&] {
        std::vector<bool> ready;
        for (const auto &start : starts)
            ready.push_back(start && start->ready());
        return ready;
    };

    // None was waiting: the first is ready at once, the others wait past the next turn.
    EXPECT_EQ(ready(), (std::vector<bool>{true, false, false, false}));
    QCoreApplication::processEvents();
    EXPECT_EQ(ready(), (std::vector<bool>{true, false, false, false}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return starts[1]->ready(); }));
    EXPECT_EQ(ready(), (std::vector<bool>{true, true, false, false}));

    // One that goes while it waits is passed over.
    starts[2].reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return starts[3]->ready(); }));
}

// A list's row let go while its view waits, or after, gives up its turn; taken again for another
// block it waits for a new turn behind those already waiting.
TEST(PacedStart, AnInactiveOneWaitsForNothingAndWhenActiveAgainWaitsForANewTurn)
{
    QQmlEngine engine;
    const std::vector<std::unique_ptr<PacedStart>> starts = startsOf(engine, 3);
    starts[1]->setActive(false);
    for (const auto &start : starts)
        start->componentComplete();
    ASSERT_TRUE(starts[0]->ready());

    // Passed over while inactive: the one after it is next.
    ASSERT_TRUE(testsupport::waitUntil([&] { return starts[2]->ready(); }));
    EXPECT_FALSE(starts[1]->ready());

    // Let go once ready: no longer ready; active again, ready after a turn of its own.
    starts[0]->setActive(false);
    EXPECT_FALSE(starts[0]->ready());
    starts[1]->setActive(true);
    starts[0]->setActive(true);
    EXPECT_FALSE(starts[0]->ready());
    ASSERT_TRUE(testsupport::waitUntil([&] { return starts[1]->ready(); }));
    EXPECT_FALSE(starts[0]->ready());
    ASSERT_TRUE(testsupport::waitUntil([&] { return starts[0]->ready(); }));
}
