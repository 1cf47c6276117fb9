#include "sync/ChatSync.h"

#include "account/GoogleOAuth.h"
#include "platform/UserDefaults.h"
#include "sync/ChatSyncFormat.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
GoogleSession account(const QString &userID)
{
    GoogleSession session;
    session.accessToken = u"access"_s;
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    session.userID = userID;
    return session;
}

class ChatSyncTest : public ::testing::Test
{
protected:
    // Every round reaches a server that refuses it, so a round ends at its first request.
    ChatSyncTest() { server.on("*", u"/chats*"_s, testsupport::ScriptedReply::json(500, QByteArray("{}"))); }

    void serve(ChatSync &sync) { sync.setServer({server.baseUrl().toString(), &auth, &network}); }

    testsupport::FakeServer server;
    QNetworkAccessManager network;
    testsupport::TempHome home;
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
    GoogleOAuth auth{account(u"user-1"_s)};
};
} // namespace

TEST_F(ChatSyncTest, ABurstOfChangesStartsOneRoundAfterTheLast)
{
    ChatSync sync(auth, defaults, 50ms);
    serve(sync);
    QSignalSpy rounds(&sync, &ChatSync::roundStarted);
    const QUuid one = QUuid::createUuid();
    for (int i = 0; i < 10; ++i)
        sync.localChange(one);
    EXPECT_TRUE(sync.hasPendingPush(one));
    EXPECT_TRUE(rounds.isEmpty());
    ASSERT_TRUE(rounds.wait(5000));
    EXPECT_FALSE(rounds.wait(300));
    EXPECT_EQ(rounds.size(), 1);
    EXPECT_EQ(rounds[0][0].toString(), u"user-1"_s);
    EXPECT_FALSE(sync.hasPendingPush(one));

    // Two conversations each have their own wait.
    const QUuid two = QUuid::createUuid();
    sync.localChange(one);
    sync.localChange(two);
    ASSERT_TRUE(testsupport::waitUntil([&rounds] { return rounds.size() == 3; }));
}

TEST_F(ChatSyncTest, ChangesWhileSignedOutOrSwitchedOffStartNothing)
{
    GoogleOAuth nobody;
    ChatSync signedOut(nobody, defaults, 0ms);
    const QUuid id = QUuid::createUuid();
    signedOut.localChange(id);
    EXPECT_FALSE(signedOut.hasPendingPush(id));

    defaults.set(u"chat_sync_enabled"_s, false);
    ChatSync off(auth, defaults, 0ms);
    EXPECT_FALSE(off.isEnabled());
    off.localChange(id);
    EXPECT_FALSE(off.hasPendingPush(id));

    defaults.set(u"chat_sync_enabled"_s, u"yes"_s); // not a Boolean: sync counts as on
    EXPECT_TRUE(off.isEnabled());
}

TEST_F(ChatSyncTest, DeletionsAreRecordedPerAccountAndValidIdsOnly)
{
    ChatSync sync(auth, defaults, 0ms);
    serve(sync);
    QSignalSpy rounds(&sync, &ChatSync::roundStarted);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    for (const QString &id : {u"1234567"_s, u"with space"_s, u"ünicode-id"_s, QString(65, u'a'), u"abc/defgh"_s})
        sync.localDelete(id, u"user-1"_s);
    EXPECT_TRUE(sync.pendingDeletes(u"user-1"_s).isEmpty());
    EXPECT_TRUE(rounds.isEmpty());

    sync.localDelete(u"chat_ID-8"_s, u"user-1"_s);
    EXPECT_EQ(rounds.size(), 1);
    // The second asks for one more round after the running one, whose refused delete keeps both.
    sync.localDelete(u"6E0A1E4C-2B1D-4F7C-9E53-2D4B5C6A7F80"_s, u"user-1"_s);
    ASSERT_TRUE(testsupport::waitUntil([&rounds] { return rounds.size() == 2; }));
    const auto deletes = sync.pendingDeletes(u"user-1"_s);
    ASSERT_EQ(deletes.size(), 2);
    EXPECT_GE(deletes.value(u"chat_ID-8"_s), before);
    EXPECT_LE(deletes.value(u"chat_ID-8"_s), QDateTime::currentMSecsSinceEpoch());
    EXPECT_TRUE(defaults.contains(u"chat_sync_pending_deletes.user-1"_s));

    // Another account's deletion is kept for that account's next round, and starts none now.
    sync.localDelete(QString(64, u'z'), u"user-2"_s);
    EXPECT_EQ(sync.pendingDeletes(u"user-2"_s).keys(), QStringList{QString(64, u'z')});
    EXPECT_EQ(rounds.size(), 2);

    // Stored entries that are not numbers are dropped when read.
    defaults.set(u"chat_sync_pending_deletes.user-3"_s,
                 QVariantMap{{u"goodgood"_s, qint64(5)}, {u"badbadbad"_s, u"soon"_s}, {u"boolbool"_s, true}});
    EXPECT_EQ(sync.pendingDeletes(u"user-3"_s).keys(), QStringList{u"goodgood"_s});
}

TEST_F(ChatSyncTest, ADeletionIsOnDiskWhenTheCallReturns)
{
    ChatSync sync(auth, defaults, 0ms);
    serve(sync);
    sync.localDelete(u"chat_ID-8"_s, u"user-1"_s);
    // The file itself: another settings object of this process would see the unsaved value.
    QFile file(home.file(u"defaults.conf"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("chat_sync_pending_deletes.user-1")) << written.toStdString();
}

TEST_F(ChatSyncTest, RoundsFollowTheSignedInAccount)
{
    ChatSync sync(auth, defaults, 0ms);
    serve(sync);
    EXPECT_EQ(sync.account(), u"user-1"_s);
    auth.signOut();
    EXPECT_EQ(sync.account(), std::nullopt);
    QSignalSpy rounds(&sync, &ChatSync::roundStarted);
    sync.syncNow(); // nobody signed in: the round ends at once
    EXPECT_TRUE(rounds.isEmpty());
}

TEST(ChatSyncFormat, ServerChatIds)
{
    struct Row {
        QString id;
        bool valid;
    };
    const Row rows[] = {
        {u"abcdefgh"_s, true},          {u"abcdefg"_s, false},       {QString(64, u'A'), true},
        {QString(65, u'A'), false},     {u"AZaz09_-AZ"_s, true},     {u"abc.defgh"_s, false},
        {u"ab\u00e9defgh"_s, false},    {QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(ChatSyncFormat::isValidID(row.id), row.valid);
    }
}

TEST_F(ChatSyncTest, AnAccountChangeStartsARoundAtOnceWhileSyncIsOnAndSomeoneIsSignedIn)
{
    ChatSync sync(auth, defaults, 1h);
    serve(sync);
    QSignalSpy rounds(&sync, &ChatSync::roundStarted);
    QSignalSpy ended(&sync, &ChatSync::roundEnded);
    sync.accountChanged();
    ASSERT_TRUE(testsupport::waitUntil([&ended] { return ended.size() == 1; }));
    EXPECT_EQ(rounds.size(), 1);
    EXPECT_EQ(rounds[0][0].toString(), u"user-1"_s);

    sync.setEnabled(false);
    sync.accountChanged();
    EXPECT_FALSE(sync.isSyncing());
    // A sign-out starts nothing, with sync on or off.
    sync.setEnabled(true);
    ASSERT_TRUE(testsupport::waitUntil([&ended] { return ended.size() == 2; }));
    auth.signOut();
    sync.accountChanged();
    EXPECT_EQ(sync.account(), std::nullopt);
    EXPECT_FALSE(sync.isSyncing());
    EXPECT_FALSE(ended.wait(100));
    EXPECT_EQ(rounds.size(), 2);
    EXPECT_EQ(ended.size(), 2);
}

// The window calls start() each time it is shown: the first call begins syncing with a round,
// every later one syncs at once; signed out or switched off nothing is sent.
TEST_F(ChatSyncTest, StartRunsARoundEachTimeTheWindowIsShown)
{
    ChatSync sync(auth, defaults, 1h);
    serve(sync);
    QSignalSpy rounds(&sync, &ChatSync::roundStarted);
    sync.start();
    ASSERT_TRUE(testsupport::waitUntil([&rounds] { return rounds.size() == 1; }));
    sync.start();
    ASSERT_TRUE(testsupport::waitUntil([&rounds] { return rounds.size() == 2; }));
    EXPECT_EQ(rounds[1][0].toString(), u"user-1"_s);

    sync.setEnabled(false);
    sync.start();
    auth.signOut();
    sync.setEnabled(true);
    sync.start();
    EXPECT_EQ(sync.account(), std::nullopt);
    EXPECT_FALSE(rounds.wait(100));
    EXPECT_EQ(rounds.size(), 2);
}
