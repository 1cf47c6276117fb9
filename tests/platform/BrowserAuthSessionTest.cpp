/*
 * Drives a browser sign-in without a browser: a callback stands in for opening the page, and the
 * tests hand the return address to the session themselves. An attempt starts waiting when it is
 * made and ends with the returned address, or with an error on cancel, time-out or a page that
 * could not be opened. The boolean from handleReturn says whether the address was taken as a
 * sign-in return, not whether an attempt was answered.
 */
#include "platform/BrowserAuthSession.h"

#include "support/Await.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::awaitTask;

namespace {
const QString scheme = u"com.example.app"_s;

QUrl page(const QString &state)
{
    return QUrl(u"https://accounts.example.com/auth?state="_s + state);
}

QUrl back(const QString &query)
{
    return QUrl(scheme + u":/oauth2redirect?"_s + query);
}
} // namespace

TEST(BrowserAuthSession, TheReturnAnswersTheAttemptWaiting)
{
    QList<QUrl> opened;
    BrowserAuthSession browser([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    EXPECT_FALSE(browser.handleReturn(back(u"state=s1"_s))); // nothing was ever waited for

    auto waiting = browser.authenticate(page(u"s1"_s), scheme, u"s1"_s);
    ASSERT_EQ(opened, QList<QUrl>{page(u"s1"_s)});
    EXPECT_TRUE(browser.isWaiting());
    // Another scheme is not a sign-in return, so it is refused and the attempt goes on waiting.
    EXPECT_FALSE(browser.handleReturn(QUrl(u"vantry://connected?app=x"_s)));
    // The only attempt gets any return of its scheme; its owner checks the state.
    EXPECT_TRUE(browser.handleReturn(back(u"state=other&code=c"_s)));
    const auto result = awaitTask(std::move(waiting));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result.value, back(u"state=other&code=c"_s));
    EXPECT_FALSE(browser.isWaiting());
}

TEST(BrowserAuthSession, WithTwoAttemptsTheStatePicksOne)
{
    BrowserAuthSession browser([](const QUrl &) { return true; });
    auto first = browser.authenticate(page(u"s1"_s), scheme, u"s1"_s);
    auto second = browser.authenticate(page(u"s2"_s), scheme, u"s2"_s);
    // With two attempts waiting, a state that fits neither is not given to one of them by guess,
    // yet the address still counts as handled.
    EXPECT_TRUE(browser.handleReturn(back(u"state=nobody"_s))); // dropped
    // The second attempt is answered first, which shows that the state decides and not the order
    // in which they began.
    EXPECT_TRUE(browser.handleReturn(back(u"state=s2&code=two"_s)));
    EXPECT_TRUE(browser.handleReturn(back(u"state=s1&code=one"_s)));
    EXPECT_EQ(*awaitTask(std::move(second)).value, back(u"state=s2&code=two"_s));
    EXPECT_EQ(*awaitTask(std::move(first)).value, back(u"state=s1&code=one"_s));
}

TEST(BrowserAuthSession, CancelTimeOutAndNoBrowserEndTheWait)
{
    testsupport::LogCapture log;
    // The short limit lets the second attempt below run out by itself. It ends with the same text
    // as a cancelled one.
    BrowserAuthSession browser([](const QUrl &) { return true; }, 50ms);
    auto cancelled = browser.authenticate(page(u"s1"_s), scheme, u"s1"_s);
    browser.cancel();
    const auto first = awaitTask(std::move(cancelled));
    ASSERT_TRUE(first.threw<BrowserAuthError>());
    EXPECT_EQ(first.errorText(), u"Sign-in was cancelled."_s);

    const auto timedOut = awaitTask(browser.authenticate(page(u"s2"_s), scheme, u"s2"_s));
    EXPECT_EQ(timedOut.errorText(), u"Sign-in was cancelled."_s);

    // A late return of a finished attempt changes nothing and leaves no trace.
    EXPECT_TRUE(browser.handleReturn(back(u"state=s2&code=secret-code"_s)));
    EXPECT_FALSE(browser.isWaiting());
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(u"secret-code"_s)) << line.toStdString();

    // A callback that returns false means no page was opened, so the attempt fails with a text of
    // its own instead of waiting.
    BrowserAuthSession nowhere([](const QUrl &) { return false; });
    EXPECT_EQ(awaitTask(nowhere.authenticate(page(u"s"_s), scheme, u"s"_s)).errorText(),
              u"The sign-in window could not be opened."_s);
}
