#include "rendering/PacedStart.h"

#include "support/Await.h"

#include <QCoreApplication>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Web views of a long reply start one at a time: each start is followed by a turn of the event
// loop of its own, the one in which the web engine sets the new page up.
TEST(PacedStart, StartsOneAtATimeInTheOrderMadeAndPassesOverOnesGone)
{
    QQmlEngine engine;
    std::vector<std::unique_ptr<PacedStart>> starts;
    for (int i = 0; i < 4; ++i) {
        starts.push_back(std::make_unique<PacedStart>());
        QQmlEngine::setContextForObject(starts.back().get(), engine.rootContext());
        starts.back()->componentComplete();
    }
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
