/*
 * Checks what deleting the synced chats does on the server and on this computer, and how the sync
 * switch is stored. Each test starts with sync marks and one synced chat for user-1 and for
 * user-2; the deletion is run for user-1, and user-2's data shows whether anything beyond that
 * account was touched. Requests go to a fake server, whose log and scripted replies stand for the
 * real exchange.
 */
#include "sync/ChatSync.h"

#include "account/GoogleOAuth.h"
#include "platform/UserDefaults.h"
#include "store/ChatStore.h"
#include "store/ModelContainer.h"
#include "store/StoredConversation.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/SignedIn.h"
#include "support/TestEnvironment.h"
#include "SyncFixture.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::awaitTask;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

namespace {
class ChatSyncDeleteTest : public syncfixture::SyncFixture
{
protected:
    ChatSyncDeleteTest()
    {
        // The cursor and pending deletions are stored under keys that end in the account's ID,
        // which is what lets one account's marks go while the other's stay.
        defaults.set(u"chat_sync_cursor.user-1"_s, qint64(42));
        defaults.set(u"chat_sync_pending_deletes.user-1"_s, QVariantMap{{u"chat-0001"_s, qint64(5)}});
        defaults.set(u"chat_sync_cursor.user-2"_s, qint64(7));
        mine = conversation(u"user-1"_s);
        theirs = conversation(u"user-2"_s);
    }

    // A conversation synced for the account.
    QUuid conversation(const QString &account)
    {
        Conversation chat;
        chat.id = QUuid::createUuid();
        chat.title = u"Chat"_s;
        store.save(chat, std::nullopt);
        const auto row = store.fetchConversations(chat.id).constFirst();
        // The sync fields are set on the stored row after the chat has been saved, and
        // saveContext() then stores them.
        row->setSyncAccount(account);
        row->setSyncID(u"server-"_s + account);
        row->setSyncedAt(QDateTime::currentDateTimeUtc());
        store.saveContext();
        return chat.id;
    }

    // The chat must exist, since constFirst() needs a non-empty list.
    std::shared_ptr<StoredConversation> row(const QUuid &id) { return store.fetchConversations(id).constFirst(); }

    // Gives nothing when the deletion was accepted, otherwise the text for the user. The inner
    // value is itself optional, so an unfinished task gets a text of its own and can't pass for an
    // accepted deletion.
    std::optional<QString> deleteSynced()
    {
        auto result = awaitTask(sync.deleteSyncedChats());
        EXPECT_TRUE(result.ok());
        return result.value.value_or(u"(not finished)"_s);
    }

    QUuid mine, theirs;
};
} // namespace

TEST_F(ChatSyncDeleteTest, SignedOutSendsNothing)
{
    auth.signOut();
    EXPECT_EQ(deleteSynced(), u"Sign in first: synced chats belong to your Google account."_s);
    // The refusal comes from the client itself, before anything is sent.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ChatSyncDeleteTest, AcceptedDeletionTurnsSyncOffAndForgetsTheAccountsMarks)
{
    server.on("DELETE", u"/chats"_s, ScriptedReply::json(200, QByteArray("{}")));
    QSignalSpy enabled(&sync, &ChatSync::isEnabledChanged);
    EXPECT_EQ(deleteSynced(), std::nullopt);

    ASSERT_EQ(server.requestCount(), 1);
    const auto &request = server.requests().constFirst();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.path, u"/chats"_s);
    EXPECT_EQ(request.header("Authorization"), "Bearer id-token-1");
    EXPECT_EQ(request.header("X-Vantry-Client"), "mac-direct");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_TRUE(request.body.isEmpty());

    EXPECT_FALSE(sync.isEnabled());
    EXPECT_EQ(enabled.size(), 1);
    EXPECT_EQ(defaults.boolean(u"chat_sync_enabled"_s), false);
    EXPECT_FALSE(defaults.contains(u"chat_sync_cursor.user-1"_s));
    EXPECT_FALSE(defaults.contains(u"chat_sync_pending_deletes.user-1"_s));
    EXPECT_TRUE(defaults.contains(u"chat_sync_cursor.user-2"_s));
    // The chats stay here, unsynced; another account's chat is untouched.
    EXPECT_EQ(row(mine)->syncedAt(), std::nullopt);
    // Only the time of the last sync is cleared; the account and the server's ID stay on the chat.
    EXPECT_EQ(row(mine)->syncAccount(), u"user-1"_s);
    EXPECT_EQ(row(mine)->syncID(), u"server-user-1"_s);
    EXPECT_NE(row(theirs)->syncedAt(), std::nullopt);
}

TEST_F(ChatSyncDeleteTest, RefusalsGiveTheServersTextAndChangeNothing)
{
    struct Row {
        int status;
        QString text;
    };
    const Row rows[] = {
        {401, u"Your sign-in has expired. Sign out and back in, then try again."_s},
        {403, u"Your sign-in has expired. Sign out and back in, then try again."_s},
        {404, u"This server doesn't keep chats yet. Try again after it is updated."_s},
        {500, u"Something went wrong on our side (500). Try again in a moment."_s},
    };
    // The rows share one fixture, so a refusal that switched sync off or cleared a mark would show
    // in the rows after it as well.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        server.on("DELETE", u"/chats"_s, ScriptedReply::json(row.status, QByteArray("{}")));
        EXPECT_EQ(deleteSynced(), row.text);
        EXPECT_TRUE(sync.isEnabled());
        EXPECT_TRUE(defaults.contains(u"chat_sync_cursor.user-1"_s));
        // The local struct is also called Row and the loop variable hides the fixture's row(),
        // hence this->.
        EXPECT_NE(this->row(mine)->syncedAt(), std::nullopt);
    }
}

TEST_F(ChatSyncDeleteTest, UnreachableServer)
{
    // Nothing is expected to listen on port 1, so the connection is refused at once and no
    // time-out has to pass. A missing server address below gives the user the same text.
    sync.setServer({u"http://127.0.0.1:1"_s, &auth, &network});
    EXPECT_EQ(deleteSynced(), u"Couldn't reach Vantry. Check your internet connection and try again."_s);
    sync.setServer({QString(), &auth, &network}); // no server configured
    EXPECT_EQ(deleteSynced(), u"Couldn't reach Vantry. Check your internet connection and try again."_s);
    EXPECT_TRUE(sync.isEnabled());
}

TEST_F(ChatSyncDeleteTest, SwitchingSyncStoresTheChoiceOnce)
{
    QSignalSpy enabled(&sync, &ChatSync::isEnabledChanged);
    QSignalSpy rounds(&sync, &ChatSync::roundStarted);
    sync.setEnabled(true); // already on: nothing written, nothing started
    // Sync counts as on while nothing is stored, so the missing key shows that the call wrote
    // nothing.
    EXPECT_FALSE(defaults.contains(u"chat_sync_enabled"_s));
    EXPECT_TRUE(enabled.isEmpty());
    EXPECT_TRUE(rounds.isEmpty());

    sync.setEnabled(false);
    EXPECT_EQ(defaults.boolean(u"chat_sync_enabled"_s), false);
    EXPECT_EQ(enabled.size(), 1);
    sync.setEnabled(true);
    EXPECT_EQ(defaults.boolean(u"chat_sync_enabled"_s), true);
    EXPECT_EQ(enabled.size(), 2);
    // The count covers the whole test, so it also shows that switching off started no round.
    EXPECT_EQ(rounds.size(), 1); // switching on starts a round
}
