/*
 * Checks the settings logic without a window: the footer texts, the deletion of synced chats and
 * the sync switch. The fixture joins a real ChatSync, GoogleOAuth and store to a fake server, so a
 * deletion travels from the view model through the sync to a scripted reply and comes back as
 * state and signals. The footer cases call static functions and need none of that.
 */
#include "app/SettingsViewModel.h"

#include "account/GoogleOAuth.h"
#include "code/CodeSettings.h"
#include "platform/UserDefaults.h"
#include "store/ChatStore.h"
#include "store/ModelContainer.h"
#include "sync/ChatSync.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/SignedIn.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

namespace {
// Passing nullopt gives a session that lacks the email or the user ID, which the footer and
// deletion cases need.
GoogleSession session(std::optional<QString> email, std::optional<QString> userID = u"user-1"_s)
{
    return testsupport::signedIn(std::move(userID), std::move(email));
}

class SettingsViewModelTest : public ::testing::Test
{
protected:
    SettingsViewModelTest()
    {
        sync.setServer({server.baseUrl().toString(), &auth, &network});
        sync.setStore(&store);
    }

    // Members are built from top to bottom and destroyed in reverse. The home must exist before
    // the defaults file in it, and `settings` comes last because it is built from the objects
    // above it.
    testsupport::TempHome home;
    FakeServer server;
    QNetworkAccessManager network;
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
    GoogleOAuth auth{session(u"ada@example.com"_s)};
    ModelContainer container{StoreConfiguration{}};
    ChatStore store{&container.mainContext()};
    ChatSync sync{auth, defaults, 0ms};
    CodeSettings codeSettings{defaults};
    SettingsViewModel settings{sync, auth, codeSettings, defaults};
};
} // namespace

TEST(SettingsViewModelFooters, ChatsFooterNamesTheSignedInEmail)
{
    const QString start = u"Your chats are kept on Vantry's server, as text, so every device you sign in to"_s;
    const QString end = u" shows them. Pictures and files stay on this device. Code and Voduzo sessions stay on this computer."_s;
    EXPECT_EQ(SettingsViewModel::chatSyncFooter(std::nullopt), start + end);
    EXPECT_EQ(SettingsViewModel::chatSyncFooter(session(std::nullopt)), start + end);
    EXPECT_EQ(SettingsViewModel::chatSyncFooter(session(u"ada@example.com"_s)), start + u" as ada@example.com"_s + end);
}

TEST(SettingsViewModelFooters, VoduzoFooterByModeAndInterpreter)
{
    const QString withScripts = u"Lets the assistant read and edit files in a folder you choose, and run AppleScript "
                                u"you approve, to finish a task on its own."_s;
    const QString withoutScripts =
        u"Lets the assistant read and edit files in a folder you choose to finish a task on its own."_s;
    const QString code = u" Vantry Code always works this way, so it can't be switched off there."_s;
    // The first argument says that the mode requires the feature and adds the closing sentence;
    // the second says whether scripts can be run.
    EXPECT_EQ(SettingsViewModel::voduzoFooter(false, true), withScripts); // chat, photo and video
    EXPECT_EQ(SettingsViewModel::voduzoFooter(true, true), withScripts + code);
    EXPECT_EQ(SettingsViewModel::voduzoFooter(false, false), withoutScripts);
    EXPECT_EQ(SettingsViewModel::voduzoFooter(true, false), withoutScripts + code);
}

TEST_F(SettingsViewModelTest, TheFooterNamesAppleScriptOnlyWhenAnInterpreterIsSet)
{
    EXPECT_FALSE(settings.voduzoFooter(false).contains(u"AppleScript"_s));
    const QString interpreter = home.file(u"osascript"_s);
    QFile file(interpreter);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The path is set once the file is complete and executable. The same `settings` object must
    // then change its answer, so the text may not be fixed at construction.
    defaults.set(u"osascript_path"_s, interpreter);
    EXPECT_TRUE(settings.voduzoFooter(false).contains(u"run AppleScript you approve"_s));
}

TEST_F(SettingsViewModelTest, FailedThenSuccessfulDeletionLeavesNoProblemAndSyncOff)
{
    // The first deletion gets the 500 and the second the 200; the order of this list decides which
    // attempt fails.
    server.onSequence("DELETE", u"/chats"_s,
                      {ScriptedReply::json(500, QByteArray("{}")), ScriptedReply::json(200, QByteArray("{}"))});
    QSignalSpy deletion(&settings, &SettingsViewModel::deletionChanged);
    EXPECT_TRUE(settings.canDeleteSyncedChats());

    settings.deleteSyncedChats();
    // The running state has to be set before the call returns, or a quick second press would get
    // through.
    EXPECT_TRUE(settings.isDeletingSyncedChats());
    EXPECT_FALSE(settings.canDeleteSyncedChats());
    settings.deleteSyncedChats(); // a second press while it runs does nothing
    ASSERT_TRUE(testsupport::waitUntil([this] { return !settings.isDeletingSyncedChats(); }));
    EXPECT_EQ(settings.deletionProblem(), u"Something went wrong on our side (500). Try again in a moment."_s);
    // A failed deletion must leave sync on; it goes off only after the server has accepted.
    EXPECT_TRUE(settings.syncEnabled());
    // One request for two presses shows that the second was dropped, not queued.
    EXPECT_EQ(server.requestCount(), 1);

    ASSERT_TRUE(testsupport::awaitTask(settings.deleteSyncedChatsNow()).ok());
    EXPECT_EQ(settings.deletionProblem(), QString());
    EXPECT_FALSE(settings.syncEnabled());
    EXPECT_EQ(server.requestCount(), 2);
    // Two runs that each report their start and their end give 2 x 2 = 4 signals; more are
    // allowed.
    EXPECT_GE(deletion.size(), 4);
}

TEST_F(SettingsViewModelTest, NoAccountNoDeletion)
{
    auth.signOut();
    EXPECT_FALSE(settings.canDeleteSyncedChats());
    // Being signed in is not enough: this session has an email but no user ID. ChatSync takes its
    // account at construction, so it needs a sync of its own.
    GoogleOAuth noUser{session(u"ada@example.com"_s, std::nullopt)};
    ChatSync withoutID{noUser, defaults, 0ms};
    EXPECT_FALSE(SettingsViewModel(withoutID, noUser, codeSettings, defaults).canDeleteSyncedChats());
}

TEST_F(SettingsViewModelTest, SyncSwitchGoesToChatSync)
{
    QSignalSpy changed(&settings, &SettingsViewModel::syncEnabledChanged);
    settings.setSyncEnabled(false);
    EXPECT_FALSE(sync.isEnabled());
    EXPECT_EQ(defaults.boolean(u"chat_sync_enabled"_s), false);
    // The switch must reach the sync and the stored defaults, yet report the change just once.
    EXPECT_EQ(changed.size(), 1);
}
