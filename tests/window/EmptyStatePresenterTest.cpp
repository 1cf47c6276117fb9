#include "WindowFixture.h"

#include "access/KeyProvider.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(EmptyStatePresenter, ContentByConfigurationModeAndName)
{
    const QStringList bothHints{u"Turn on Voduzo Mode from + to let the assistant work on your computer."_s,
                                u"Or press Cloud to run it in the background while you keep typing."_s};
    const struct {
        const char *name;
        bool configured;
        AppMode mode;
        int index;
        std::optional<QString> user;
        QString greeting;
        QStringList hints;
    } rows[] = {
        {"chat without a name", true, AppMode::Chat, 3, std::nullopt, u"What can I help with?"_s, bothHints},
        {"chat with a name", true, AppMode::Chat, 10, u"Ada"_s, u"What can I help with, Ada?"_s, bothHints},
        {"a blank name", true, AppMode::Chat, 4, u" \t"_s, u"Ready when you are."_s, bothHints},
        // Voduzo is always on in Code and never in the media modes; Cloud is chat's alone.
        {"code", true, AppMode::Code, 0, u"Ada"_s, u"What's on your mind, Ada?"_s, {}},
        {"photo", true, AppMode::Photo, 1, std::nullopt, u"Where should we start?"_s, {}},
        {"video", true, AppMode::Video, 6, std::nullopt, u"Good to see you. What's first?"_s, {}},
        {"no model", false, AppMode::Chat, 3, u"Ada"_s, QString(), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto content = EmptyStatePresenter::content(row.configured, row.mode, row.index, row.user);
        EXPECT_EQ(content.configured, row.configured);
        EXPECT_EQ(content.greeting, row.greeting);
        EXPECT_EQ(content.hints, row.hints);
    }
    EXPECT_EQ(EmptyStatePresenter::noModelTitle(), u"This build can't reach a model"_s);
    EXPECT_TRUE(EmptyStatePresenter::noModelText().contains(u"PROXY_BASE_URL"_s));
    EXPECT_TRUE(EmptyStatePresenter::noModelText().contains(u"Settings"_s));
}

using EmptyStateFollowing = WindowFixture;

TEST_F(EmptyStateFollowing, FollowsOwnKeysModeGreetingAndName)
{
    ASSERT_TRUE(testsupport::awaitTask(routing.load()).ok());
    EmptyStatePresenter &presenter = *makeState(QString()).emptyState();
    EXPECT_FALSE(presenter.configured());
    EXPECT_TRUE(presenter.greeting().isEmpty());

    // Saving an own key lets a model be reached.
    QSignalSpy configured(&presenter, &EmptyStatePresenter::configuredChanged);
    OwnKeys keys;
    keys.setKey(KeyProvider::Anthropic, u"sk-ant-test"_s);
    ASSERT_TRUE(testsupport::awaitTask(routing.setSaved(keys)).ok());
    EXPECT_EQ(configured.size(), 1);
    EXPECT_TRUE(presenter.configured());
    EXPECT_EQ(presenter.greeting(), EmptyStatePresenter::content(true, AppMode::Chat, vm().greetingIndex(), {}).greeting);

    presenter.setDisplayName(u"Ada"_s);
    EXPECT_TRUE(presenter.greeting().contains(u"Ada"_s));
    vm().setMode(AppMode::Code);
    EXPECT_TRUE(presenter.hints().isEmpty());

    // Removing the key again brings the notice back.
    ASSERT_TRUE(testsupport::awaitTask(routing.setSaved(OwnKeys{})).ok());
    EXPECT_FALSE(presenter.configured());

    // A server address alone is enough.
    EXPECT_TRUE(makeState(u"https://vantry.example"_s).emptyState()->configured());
}
