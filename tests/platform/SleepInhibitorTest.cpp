/*
 * Checks that a hold takes an idle inhibitor from a login manager over D-Bus and gives it back
 * when the hold is destroyed. A fake manager on the session bus counts requests and held
 * inhibitors. Requests are answered later, so the tests wait for the hold to settle or for the
 * counts to change.
 */
#include "platform/SleepInhibitor.h"

#include "support/Await.h"
#include "support/FakeLoginManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class SleepInhibitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running.
        if (!login.start())
            GTEST_SKIP() << "no session bus";
    }

    testsupport::FakeLoginManager login;
};

TEST_F(SleepInhibitorTest, AHoldKeepsTheInhibitorUntilItIsReleased)
{
    SleepInhibitor inhibitor(QDBusConnection::sessionBus(), login.service());
    auto hold = inhibitor.hold(u"Always-on Voduzo is working"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return hold->isSettled(); }));
    EXPECT_EQ(login.held(), 1);
    hold.reset();
    EXPECT_TRUE(testsupport::waitUntil([this] { return login.held() == 0; }));
}

TEST_F(SleepInhibitorTest, AHoldLetGoBeforeTheAnswerKeepsNothing)
{
    SleepInhibitor inhibitor(QDBusConnection::sessionBus(), login.service());
    // The hold is gone before the reply can be handled, so an inhibitor that arrives late has to
    // be released by the code that receives it.
    inhibitor.hold(u"brief"_s).reset();
    // Wait for the request first: held() is 0 before it too, and the next check would prove
    // nothing.
    ASSERT_TRUE(testsupport::waitUntil([this] { return login.requests() == 1; }));
    EXPECT_TRUE(testsupport::waitUntil([this] { return login.held() == 0; }));
}

TEST_F(SleepInhibitorTest, WithoutALoginManagerItSaysSoOnceAndGoesOn)
{
    testsupport::LogCapture log;
    SleepInhibitor inhibitor(QDBusConnection::sessionBus(), u"org.vantry.test.nobody"_s);
    auto first = inhibitor.hold(u"one"_s);
    auto second = inhibitor.hold(u"two"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return first->isSettled() && second->isSettled(); }));
    // Two holds fail, yet one line is logged.
    EXPECT_EQ(log.matching(u"[KeepAwake] the computer may sleep while Always-on Voduzo works: no idle inhibitor"_s).size(), 1);
}

} // namespace
