/*
 * Runs whole sync rounds against a scripted server and checks what they leave behind. A test
 * scripts the replies, sets up local chats, starts a round and waits for its end. It then compares
 * the request log with the store, the calls the viewer got and the settings kept per account: the
 * cursor, the pending deletes and the entries held back. Replies and the request log outlive a
 * round, so a test that runs several replaces the replies and clears the log between them. Delayed
 * replies hold a round open while the test switches sync off, signs out or deletes a chat.
 */
#include "sync/ChatSync.h"

#include "account/GoogleOAuth.h"
#include "core/Uuid.h"
#include "platform/UserDefaults.h"
#include "sync/ChatStoreSync.h"
#include "store/ModelContainer.h"
#include "store/StoredConversation.h"
#include "sync/ChatSyncAPI.h"
#include "sync/SyncWriter.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/SignedIn.h"
#include "support/TestEnvironment.h"
#include "SyncFixture.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <atomic>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ChatSyncFormat::milliseconds;

namespace {
using namespace syncfixture;
// Adds to the shared fixture the starting state of the two tests about held-back entries.
class ChatSyncRoundTest : public SyncFixture
{
protected:
    // A chat synced here at `t` whose newer change-list entry a round held back while the chat was
    // busy; the chat is free again and the change list empty.
    QUuid heldBack(const QString &syncID, qint64 t)
    {
        // Both times are t, so the chat has no unsent change and the server's t + 5 is plainly
        // newer. Being busy is then the one thing that keeps the round from fetching it.
        const QUuid id = local(syncID, t, t);
        viewer.busy.insert(id);
        server.on("GET", u"/chats"_s, ScriptedReply::json(200, page({summary(syncID, t + 5)}, 3)));
        round();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one.
        EXPECT_TRUE(defaults.contains(u"chat_sync_waiting.user-1"_s));
        // The chat is freed after the round, not before, or the entry would have been fetched at
        // once. The list then goes empty with the cursor still at 3, so a later fetch of this chat
        // can come from the saved entry alone.
        viewer.busy.clear();
        server.on("GET", u"/chats"_s, ScriptedReply::json(200, page({}, 3)));
        return id;
    }
};
} // namespace

TEST(ChatSyncAPI, ErrorBodiesAndRefusals)
{
    // Code and message are read independently of each other, and the optionals keep "absent" apart
    // from "empty". An empty code stays an empty string, while an empty message counts as none, so
    // a caller gets no blank text to show. A value of the wrong type counts as absent too.
    struct Row {
        const char *name;
        QByteArray body;
        std::optional<QString> code;
        std::optional<QString> message;
    };
    const Row rows[] = {
        {"both", R"({"error":{"code":"newer_on_server","message":"Someone was faster."}})", u"newer_on_server"_s,
         u"Someone was faster."_s},
        {"empty message", R"({"error":{"code":"too_many_chats","message":""}})", u"too_many_chats"_s, std::nullopt},
        {"empty code", R"({"error":{"code":""}})", QString(u""_s), std::nullopt},
        {"error a string", R"({"error":"too_many_chats"})", std::nullopt, std::nullopt},
        {"code a number", R"({"error":{"code":4,"message":5}})", std::nullopt, std::nullopt},
        {"not JSON", "<html>", std::nullopt, std::nullopt},
        {"an array", "[]", std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatSyncAPI::code(row.body), row.code);
        EXPECT_EQ(ChatSyncAPI::message(row.body), row.message);
    }
    EXPECT_EQ(ChatSyncAPI::StatusFailure(502).errorDescription(), u"the server answered 502"_s);
    // 403 has wording of its own that tells the user what to do. 418 has none and gets the general
    // sentence, which carries the number.
    EXPECT_EQ(ChatSyncAPI::problem(403), u"Your sign-in has expired. Sign out and back in, then try again."_s);
    EXPECT_EQ(ChatSyncAPI::problem(418), u"Something went wrong on our side (418). Try again in a moment."_s);
}

TEST_F(ChatSyncRoundTest, RoundsAreOneAtATimeAndOnlyWithAServer)
{
    // A slow change list: three calls during the round give exactly one more.
    server.on("GET", u"/chats"_s, ScriptedReply{200, {}, page({}, 0), 100ms, false});
    // The round starts inside the call, so the signal is counted without waiting. The 100 ms reply
    // keeps that round running while the next three calls arrive, and they fold into a single
    // follow-up round.
    sync.syncNow();
    ASSERT_EQ(started.size(), 1);
    sync.syncNow();
    sync.syncNow();
    sync.syncNow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.size() == 2; }));
    // Lets events that are already queued run, so that a wrongly queued third round would show up
    // in the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(started.size(), 2);
    EXPECT_TRUE(sync.lastSynced().has_value());

    // No server address: nothing starts, whatever asks.
    sync.setServer({QString(), &auth, &network});
    sync.syncNow();
    sync.localDelete(u"chat-00000001"_s, u"user-1"_s);
    sync.start();
    sync.setApplicationActive(true);
    EXPECT_EQ(started.size(), 2);
}

TEST_F(ChatSyncRoundTest, TheLoopRunsOnlyWhileTheApplicationIsActive)
{
    sync.setLoopInterval(20ms);
    sync.start();
    // start() runs one round by itself, so reaching three shows that the interval brings further
    // ones.
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.size() >= 3; }));
    sync.setApplicationActive(false);
    // A round may be running at the moment the application goes inactive. The count is taken once
    // each started round has ended, and the 150 ms of silence after that spans more than seven
    // intervals of 20 ms.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.size() == started.size(); }));
    const qsizetype before = started.size();
    EXPECT_FALSE(started.wait(150));
    EXPECT_EQ(started.size(), before);
    // Activation runs one at once.
    sync.setApplicationActive(true);
    EXPECT_EQ(started.size(), before + 1);
}

TEST_F(ChatSyncRoundTest, AFailedRoundLogsOneLineAndAQuietStopLogsNone)
{
    testsupport::LogCapture log;
    server.on("GET", u"/chats"_s, ScriptedReply::json(500, QByteArray("{}")));
    round();
    EXPECT_EQ(log.matching(u"[ChatSync] round stopped: the server answered 500"_s).size(), 1);
    // A round that stops early leaves the time of the last sync unset, so the user is not told
    // that a failed round succeeded.
    EXPECT_FALSE(sync.lastSynced().has_value());

    // A body that is no change list.
    server.on("GET", u"/chats"_s, ScriptedReply::json(200, QByteArray(R"({"chats":[{"id":"abcdefgh"}],"cursor":1})")));
    round();
    // The entry has an id but no updatedAt. The log line gives the path to the missing field,
    // chats[0].updatedAt, and not just that the body was unreadable.
    EXPECT_EQ(log.matching(u"[ChatSync] round stopped: The server's chat data could not be read (chats[0].updatedAt: missing)."_s).size(), 1);

    // Switched off during the round, or signed out: no line, nothing recorded.
    server.on("GET", u"/chats"_s, ScriptedReply{200, {}, page({}, 9), 100ms, false});
    sync.syncNow();
    // Switches sync off while the change list is still on its way. The reply carries cursor 9, yet
    // the stored cursor stays at -1, the value read while none has been saved.
    sync.setEnabled(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.size() == 3; }));
    EXPECT_EQ(cursor(), -1);
    sync.setEnabled(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.size() == 4; })); // switching on ran one
    const auto synced = sync.lastSynced();
    ASSERT_TRUE(synced.has_value());

    server.on("DELETE", u"/chats/chat-00000001"_s, ScriptedReply{200, {}, "{}", 100ms, false});
    server.clearLog();
    sync.localDelete(u"chat-00000001"_s, u"user-1"_s);
    // The sign-out has to fall between the request and its delayed reply. Signing out before the
    // request had arrived would test a round that sends nothing.
    ASSERT_TRUE(server.waitForRequests(1));
    auth.signOut();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.size() >= 5; }));
    // The two lines are those of the 500 and of the unreadable body above. The switch-off and the
    // sign-out have added none, and the time of the last sync is still that of the round in
    // between.
    EXPECT_EQ(log.matching(u"[ChatSync] round stopped"_s).size(), 2);
    EXPECT_EQ(sync.lastSynced(), synced);
}

TEST_F(ChatSyncRoundTest, AnAccountWithSlashesKeepsItsOwnKeys)
{
    // The escaped literal holds a single backslash, so the account has one of each kind of slash.
    // Both are percent-encoded in the settings keys, giving group%2Fuser%5Cname, while the calls
    // on ChatSync take the account as it is.
    const QString account = u"group/user\\name"_s;
    GoogleOAuth slashed{testsupport::signedIn(account)};
    ChatSync other(slashed, defaults, 0ms);
    other.setServer({server.baseUrl().toString(), &slashed, &network});
    other.setStore(&store);
    QSignalSpy otherEnded(&other, &ChatSync::roundEnded);
    server.on("DELETE", u"/chats/*"_s, ScriptedReply::json(500, QByteArray("{}")));
    other.localDelete(u"chat-00000002"_s, account);
    ASSERT_TRUE(testsupport::waitUntil([&] { return otherEnded.size() == 1; }));
    defaults.sync();
    UserDefaults reread(home.file(u"defaults.conf"_s));
    EXPECT_EQ(reread.value(u"chat_sync_pending_deletes.group%2Fuser%5Cname"_s).toMap().keys(),
              QStringList{u"chat-00000002"_s});
    EXPECT_EQ(other.pendingDeletes(account).keys(), QStringList{u"chat-00000002"_s});
    // The part before the slash is a different account and must not see this one's deletions.
    EXPECT_TRUE(other.pendingDeletes(u"group"_s).isEmpty());

    server.on("DELETE", u"/chats/*"_s, ScriptedReply::json(200, QByteArray("{}")));
    server.on("GET", u"/chats"_s, ScriptedReply::json(200, page({}, 77)));
    other.syncNow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return otherEnded.size() == 2; }));
    EXPECT_TRUE(other.pendingDeletes(account).isEmpty());
    EXPECT_EQ(defaults.integer(u"chat_sync_cursor.group%2Fuser%5Cname"_s), 77);
    server.clearLog();
    other.syncNow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return otherEnded.size() == 3; }));
    // With no deletion left to send, the last request is the one for the change list. Its since=77
    // shows that the cursor is read back under the same encoded key it was saved under.
    EXPECT_EQ(server.requests().constLast().query, u"since=77"_s);
}

TEST_F(ChatSyncRoundTest, PendingDeletesSettleOn200_404And409AndWaitOnAnythingElse)
{
    for (const auto &[id, status] : {std::pair{u"gone-200-id"_s, 200}, {u"gone-404-id"_s, 404}, {u"gone-409-id"_s, 409}})
        server.on("DELETE", u"/chats/"_s + id, ScriptedReply::json(status, QByteArray("{}")));
    sync.localDelete(u"gone-200-id"_s, u"user-1"_s);
    sync.localDelete(u"gone-404-id"_s, u"user-1"_s);
    sync.localDelete(u"gone-409-id"_s, u"user-1"_s);
    // Written straight into the settings, because localDelete does not record an id of this form.
    // The map is read first and extended, so deletions already recorded are kept. The bad entry
    // has to disappear without a request, or it would stay pending for good.
    defaults.set(u"chat_sync_pending_deletes.user-1"_s,
                 [&] {
                     QVariantMap map = defaults.value(u"chat_sync_pending_deletes.user-1"_s).toMap();
                     map.insert(u"bad.id.here"_s, qint64(3)); // an id that was never valid
                     return map;
                 }());
    // 64 characters is the longest id that is accepted, so this one is recorded, but for an
    // account that is not signed in.
    sync.localDelete(QString(64, u'o'), u"user-2"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !ended.isEmpty() && !sync.pendingDeletes(u"user-1"_s).size(); }));
    QStringList sent;
    for (const auto &request : server.requests()) {
        if (request.method == "DELETE") {
            sent.append(request.path);
            EXPECT_TRUE(request.query.startsWith(u"updatedAt="_s)) << request.query.toStdString();
        }
    }
    // The order in which deletions are sent is not part of the rule, so the paths are sorted
    // before they are compared.
    sent.sort();
    EXPECT_EQ(sent, (QStringList{u"/chats/gone-200-id"_s, u"/chats/gone-404-id"_s, u"/chats/gone-409-id"_s}));
    // Another account's stays for its own round.
    EXPECT_EQ(sync.pendingDeletes(u"user-2"_s).size(), 1);

    // A 500 stops the round: it and the ones not yet sent stay for the next.
    server.on("DELETE", u"/chats/*"_s, ScriptedReply::json(500, QByteArray("{}")));
    server.clearLog();
    sync.localDelete(u"later-one-id"_s, u"user-1"_s);
    sync.localDelete(u"later-two-id"_s, u"user-1"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.size() == started.size(); }));
    EXPECT_EQ(sync.pendingDeletes(u"user-1"_s).size(), 2);

    // One recorded while another is in flight stays when its own send fails.
    server.on("DELETE", u"/chats/later-one-id"_s, ScriptedReply{200, {}, "{}", 100ms, false});
    server.on("DELETE", u"/chats/later-two-id"_s, ScriptedReply{200, {}, "{}", 100ms, false});
    server.clearLog();
    sync.syncNow();
    ASSERT_TRUE(server.waitForRequests(1));
    sync.localDelete(u"in-the-meantime"_s, u"user-1"_s);
    // The new id has no reply of its own and gets the 500 set for the wildcard path. The two older
    // ids are settled by their 200 replies. Removing them must take out just those two entries:
    // writing back the list as it was when the round began would lose the deletion added
    // meanwhile.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sync.pendingDeletes(u"user-1"_s).keys() == QStringList{u"in-the-meantime"_s}; }));
}

TEST_F(ChatSyncRoundTest, ThePullAppliesTheChangeListByItsRules)
{
    const qint64 t = 1'700'000'000'000;
    struct Row {
        const char *name;
        QString id;
        // The local copy: none, or its times and account.
        bool local;
        qint64 updatedAt;
        std::optional<qint64> syncedAt;
        QString account;
        bool busy;
        // The summary.
        qint64 serverUpdatedAt;
        bool deleted;
        // What happens.
        bool fetched;
        bool gone;
    };
    // A deletion on the server wins over a synced copy that is no newer: t loses to t + 5 and also
    // to t itself, but t + 9 stays, and so does a copy that was never synced. A live chat is
    // fetched if it is new or its server time is past syncedAt. That is why "both-sides" is
    // fetched at t + 5 although the local time is t + 9: both sides have moved on since t. Ids
    // that are not valid, another account's chats and busy chats are left alone.
    const Row rows[] = {
        {"new chat", u"new-chat-1"_s, false, 0, {}, {}, false, t, false, true, false},
        {"new chat deleted", u"new-chat-2"_s, false, 0, {}, {}, false, t, true, false, false},
        {"65 characters", QString(65, u'x'), false, 0, {}, {}, false, t, false, false, false},
        {"full stop", u"chat.with.stop"_s, false, 0, {}, {}, false, t, false, false, false},
        {"deleted there, unchanged here", u"deleted-1"_s, true, t, t, u"user-1"_s, false, t + 5, true, false, true},
        {"deleted there at the same time", u"deleted-2"_s, true, t, t - 9, u"user-1"_s, false, t, true, false, true},
        {"deleted there, never synced", u"deleted-3"_s, true, t, {}, u"user-1"_s, false, t + 5, true, false, false},
        {"deleted there, changed here later", u"deleted-4"_s, true, t + 9, t, u"user-1"_s, false, t + 5, true, false, false},
        {"same time", u"same-time-1"_s, true, t, t, u"user-1"_s, false, t, false, false, false},
        {"newer there", u"newer-there"_s, true, t, t, u"user-1"_s, false, t + 5, false, true, false},
        {"older there", u"older-there"_s, true, t, t, u"user-1"_s, false, t - 5, false, false, false},
        {"another account's, newer", u"theirs-1"_s, true, t, t, u"user-2"_s, false, t + 5, false, false, false},
        {"another account's, deleted", u"theirs-2"_s, true, t, t, u"user-2"_s, false, t + 5, true, false, false},
        {"changed on both sides", u"both-sides"_s, true, t + 9, t, u"user-1"_s, false, t + 5, false, true, false},
        {"busy", u"busy-here"_s, true, t, t, u"user-1"_s, true, t + 5, false, false, false},
    };
    QJsonArray chats;
    QHash<QString, QUuid> ids;
    for (const Row &r : rows) {
        if (r.local)
            ids.insert(r.id, local(r.id, r.updatedAt, r.syncedAt, r.account));
        if (r.busy)
            viewer.busy.insert(ids.value(r.id));
        chats.append(summary(r.id, r.serverUpdatedAt, r.deleted));
        // Rows that must not be fetched get a full answer as well, so a mistaken fetch would
        // succeed and be seen in the checks below.
        if (r.deleted) {
            server.on("GET", u"/chats/"_s + r.id,
                      ScriptedReply::json(200, QJsonObject{{u"id"_s, r.id}, {u"updatedAt"_s, r.serverUpdatedAt},
                                                           {u"deleted"_s, true}}));
        } else {
            serve(serverChat(r.id, r.serverUpdatedAt));
        }
    }
    server.on("GET", u"/chats"_s, ScriptedReply::json(200, page(chats, 31)));
    round();

    // Taken before the log is cleared further down.
    const QStringList downloads = fetched();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(downloads.contains(r.id), r.fetched);
        const auto candidate = store.syncCandidate(r.id);
        if (r.gone) {
            EXPECT_FALSE(candidate.has_value());
            EXPECT_TRUE(viewer.deleted.contains(ids.value(r.id)));
            continue;
        }
        // Whatever was not removed is either still here from before or has just arrived. Another
        // account's chats are among those that must stay.
        EXPECT_EQ(candidate.has_value(), r.local || r.fetched);
        if (r.fetched) {
            EXPECT_TRUE(viewer.changed.contains(candidate->id));
            EXPECT_EQ(store.conversation(candidate->id)->messages.constLast().content, u"from the server"_s);
        }
    }
    // The three chats fetched and the two removed reach the viewer in one call for the whole pull,
    // not one call for each chat.
    EXPECT_EQ(viewer.calls, 1);
    EXPECT_EQ(cursor(), 31);
    // Changed on both sides: the turn made here stays beside the server's, and the push sends both.
    const auto both = store.conversation(ids.value(u"both-sides"_s));
    // Fatal, because the next line indexes into the list.
    ASSERT_EQ(both->messages.size(), 2);
    EXPECT_EQ(both->messages[0].content, u"made here"_s);
    QJsonArray uploaded;
    for (const auto &request : server.requests()) {
        if (request.method == "PUT" && request.path == u"/chats/both-sides"_s)
            uploaded = request.json().object().value(u"messages"_s).toArray();
    }
    EXPECT_EQ(uploaded.size(), 2);

    // The busy chat's entry waits beside the cursor and is fetched once the chat is free, even
    // though the change list has moved past it.
    EXPECT_TRUE(defaults.contains(u"chat_sync_waiting.user-1"_s));
    server.on("GET", u"/chats"_s, ScriptedReply::json(200, page({}, 31)));
    server.clearLog();
    round();
    // The chat is still busy, so the entry keeps waiting. The log is empty at this point, so the
    // single fetch found at the end belongs to the round after the chat is freed.
    EXPECT_TRUE(fetched().isEmpty());
    viewer.busy.clear();
    round();
    EXPECT_EQ(fetched(), QStringList{u"busy-here"_s});
    EXPECT_FALSE(defaults.contains(u"chat_sync_waiting.user-1"_s));
    EXPECT_TRUE(viewer.changed.contains(ids.value(u"busy-here"_s)));
}

TEST_F(ChatSyncRoundTest, AWaitingEntryLeavesWhenTheChatIsNoLongerOlder)
{
    const qint64 t = 1'700'000'000'000;
    const QUuid id = heldBack(u"waiting-1"_s, t);
    // Meanwhile the chat changed here past the server's copy.
    const auto row = store.fetchConversations(id).constFirst();
    // Both times move to t + 9, so the chat has nothing left to send and is newer than the waiting
    // t + 5. The save matters because the pull reads through a connection of its own.
    row->setUpdatedAt(ChatSyncFormat::date(t + 9));
    row->setSyncedAt(ChatSyncFormat::date(t + 9));
    store.saveContext();
    round();
    EXPECT_TRUE(fetched().isEmpty());
    EXPECT_FALSE(defaults.contains(u"chat_sync_waiting.user-1"_s));
}

TEST_F(ChatSyncRoundTest, AHeldBackEntryWhoseFetchFailsIsFetchedNextRound)
{
    const qint64 t = 1'700'000'000'000;
    const QUuid id = heldBack(u"held-back-1"_s, t);
    server.on("GET", u"/chats/held-back-1"_s, ScriptedReply::json(500, QByteArray("{}")));
    server.clearLog();
    round();
    EXPECT_EQ(fetched(), QStringList{u"held-back-1"_s});
    // The entry may leave the settings only after its fetch has succeeded. The cursor is already
    // past it and the change list is empty, so dropping it on the 500 would lose the server's
    // newer copy.
    EXPECT_TRUE(defaults.contains(u"chat_sync_waiting.user-1"_s));

    serve(serverChat(u"held-back-1"_s, t + 5));
    server.clearLog();
    round();
    EXPECT_EQ(fetched(), QStringList{u"held-back-1"_s});
    EXPECT_FALSE(defaults.contains(u"chat_sync_waiting.user-1"_s));
    EXPECT_EQ(store.conversation(id)->messages.constLast().content, u"from the server"_s);
    EXPECT_TRUE(viewer.changed.contains(id));
}

TEST_F(ChatSyncRoundTest, PagesFollowTheCursorUpToTwentyAPull)
{
    QList<ScriptedReply> pages;
    // Every page says that more follow, and there are 25 of them, so it is the limit that ends the
    // pull and not the end of the list.
    for (int i = 1; i <= 25; ++i)
        pages.append(ScriptedReply::json(200, page({}, i, true)));
    server.onSequence("GET", u"/chats"_s, pages);
    round();
    QStringList queries;
    for (const auto &request : server.requests()) {
        if (request.path == u"/chats"_s)
            queries.append(request.query);
    }
    ASSERT_EQ(queries.size(), 20);
    EXPECT_EQ(queries.first(), u"since=0"_s);
    // Each request sends the cursor of the page before it: the first sends 0, the second 1, the
    // twentieth 19. The twentieth reply brings the stored cursor to 20, from where a later round
    // can go on.
    EXPECT_EQ(queries.last(), u"since=19"_s);
    EXPECT_EQ(cursor(), 20);
}

TEST_F(ChatSyncRoundTest, ACursorPast2To53IsSentBackExactly)
{
    // This is 2^53 + 1, which a double cannot hold. If the number passed through one on its way
    // in, into the settings or out again, it would come back as 9007199254740992.
    server.on("GET", u"/chats"_s, ScriptedReply::json(200, QByteArray(R"({"chats":[],"cursor":9007199254740993})")));
    round();
    EXPECT_EQ(cursor(), 9007199254740993);
    server.clearLog();
    round();
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().constFirst().query, u"since=9007199254740993"_s);
}

TEST_F(ChatSyncRoundTest, AFailedSecondPageStillReportsTheFirst)
{
    serve(serverChat(u"first-page-1"_s, 5));
    server.onSequence("GET", u"/chats"_s,
                      {ScriptedReply::json(200, page({summary(u"first-page-1"_s, 5)}, 11, true)),
                       ScriptedReply::json(500, QByteArray("{}"))});
    round();
    EXPECT_EQ(viewer.changed, QSet<QUuid>{ChatSyncFormat::localUUID(u"first-page-1"_s)});
    // The cursor is saved page by page, so the first page's 11 survives the failure of the second.
    // The time of the last sync needs a complete round and stays unset.
    EXPECT_EQ(cursor(), 11);
    EXPECT_FALSE(sync.lastSynced().has_value());
}

TEST_F(ChatSyncRoundTest, APageOfChatsIsWrittenInOneSaveAndAFailedDownloadKeepsWhatCameBefore)
{
    const QStringList ids{u"one-save-1"_s, u"one-save-2"_s, u"one-save-3"_s};
    QJsonArray summaries;
    for (const QString &id : ids) {
        serve(serverChat(id, 5));
        summaries.append(summary(id, 5));
    }
    server.on("GET", u"/chats"_s, ScriptedReply::json(200, page(summaries, 7)));
    // Atomic, so the count holds whichever thread the observer is called on.
    std::atomic<int> commits = 0;
    sync.setWriteObserver([&commits](SyncWriteStage stage) {
        if (stage == SyncWriteStage::Committing)
            ++commits;
    });
    QList<qsizetype> saved; // conversations made by each save of the window's connection
    QObject::connect(&container.mainContext(), &ModelContext::conversationsSaved, &viewer,
                     [&](const auto &inserted) { saved.append(inserted.size()); });
    round();
    // One commit of the pull's own connection; the window's wrote nothing and sees all three.
    EXPECT_EQ(commits, 1);
    EXPECT_TRUE(saved.isEmpty());
    QSet<QUuid> made;
    for (const QString &id : ids) {
        // The local id is derived from the server's id, so the test can work out which
        // conversations the pull will create.
        made.insert(ChatSyncFormat::localUUID(id));
        EXPECT_TRUE(store.conversation(ChatSyncFormat::localUUID(id))) << qPrintable(id);
    }
    EXPECT_EQ(viewer.changed, made);
    EXPECT_EQ(cursor(), 7);

    // The second download of a page fails: the first chat is kept, the page is read again.
    serve(serverChat(u"before-fail"_s, 8));
    server.on("GET", u"/chats/fails-here"_s, ScriptedReply::json(500, QByteArray("{}")));
    server.on("GET", u"/chats"_s,
              ScriptedReply::json(200, page({summary(u"before-fail"_s, 8), summary(u"fails-here"_s, 8)}, 9)));
    round();
    EXPECT_TRUE(viewer.changed.contains(ChatSyncFormat::localUUID(u"before-fail"_s)));
    EXPECT_EQ(store.conversation(ChatSyncFormat::localUUID(u"before-fail"_s))->messages.size(), 1);
    // The cursor stays at 7 and does not move to 9. Moving it would skip the chat whose download
    // failed, while reading the page again costs little for the one already stored.
    EXPECT_EQ(cursor(), 7);
}

TEST_F(ChatSyncRoundTest, FetchesThatFindNothingOrABusyChatApplyNothing)
{
    const qint64 t = 1'700'000'000'000;
    const QUuid id = local(u"turns-busy"_s, t, t);
    server.on("GET", u"/chats/gone-meanwhile"_s, ScriptedReply::json(404, QByteArray("{}")));
    // The 100 ms leave time for the chat to become busy after its download was requested. It was
    // free when the round chose to fetch it, so the state has to be checked again before the reply
    // is applied.
    server.on("GET", u"/chats/turns-busy"_s, ScriptedReply{200, {}, serverChat(u"turns-busy"_s, t + 5).encoded(), 100ms, false});
    server.on("GET", u"/chats"_s,
              ScriptedReply::json(200, page({summary(u"gone-meanwhile"_s, 5), summary(u"turns-busy"_s, t + 5)}, 4)));
    // A run starts in the chat while it downloads.
    QObject::connect(&server, &FakeServer::requestReceived, &viewer, [&] {
        if (server.requests().constLast().path == u"/chats/turns-busy"_s)
            viewer.busy.insert(id);
    });
    round();
    EXPECT_EQ(fetched(), (QStringList{u"gone-meanwhile"_s, u"turns-busy"_s}));
    EXPECT_TRUE(viewer.changed.isEmpty());
    // With nothing applied, the viewer is not called at all, not even with empty sets.
    EXPECT_EQ(viewer.calls, 0);
    EXPECT_EQ(store.conversation(id)->messages.constFirst().content, u"made here"_s);
    // A chat that is gone by the time it is fetched does not count as a failure, so the cursor
    // moves on, unlike after a 500.
    EXPECT_EQ(cursor(), 4);
}

TEST_F(ChatSyncRoundTest, AChatDeletedHereWhileTheServerAnswersGoesThereToo)
{
    const qint64 t = 1'700'000'000'000;
    struct Row {
        const char *name;
        QString id;
        // Synced here before (a download), or never (an upload).
        bool synced;
        // The request during which the user deletes the chat.
        QByteArray method;
    };
    const Row rows[] = {
        {"its first upload", u"deleted-while-up"_s, false, "PUT"},
        {"a conflict's copy", u"deleted-in-conflict"_s, false, "GET"},
        {"a download", u"deleted-while-down"_s, true, "GET"},
    };
    QHash<QString, QUuid> ids;
    // The synced chat has equal times and nothing to send. The other two have no syncedAt, which
    // makes the round upload them.
    for (const Row &r : rows)
        ids.insert(r.id, r.synced ? local(r.id, t, t) : local(r.id, t + 10, std::nullopt));
    server.on("PUT", u"/chats/deleted-while-up"_s, ScriptedReply{200, {}, "{}", 100ms, false});
    // The upload is refused as older, which makes the round fetch the server's copy. The user's
    // deletion falls into that second request.
    server.on("PUT", u"/chats/deleted-in-conflict"_s,
              ScriptedReply::json(409, QJsonObject{{u"error"_s, QJsonObject{{u"code"_s, u"newer_on_server"_s}}}}));
    for (const QString &id : {u"deleted-in-conflict"_s, u"deleted-while-down"_s})
        server.on("GET", u"/chats/"_s + id, ScriptedReply{200, {}, serverChat(id, t + 20).encoded(), 100ms, false});
    // The change list names the downloaded chat once; later pages are empty, as the server's would
    // be until the delete reaches it.
    server.onSequence("GET", u"/chats"_s,
                      {ScriptedReply::json(200, page({summary(u"deleted-while-down"_s, t + 5)}, 3)),
                       ScriptedReply::json(200, page({}, 3))});
    server.on("DELETE", u"/chats/*"_s, ScriptedReply::json(200, QByteArray("{}")));
    // Runs when a request arrives, while its delayed reply is still outstanding, so the deletion
    // lands in the middle of the exchange. The round must then neither bring the chat back from
    // the reply nor forget that the server has a copy, even of a chat that had no syncedAt when it
    // was deleted.
    QObject::connect(&server, &FakeServer::requestReceived, &viewer, [&] {
        const auto &request = server.requests().constLast();
        for (const Row &r : rows) {
            if (request.method == r.method && request.path == u"/chats/"_s + r.id)
                store.deleteConversation(ids.value(r.id));
        }
    });
    round();

    QStringList deletes;
    for (const auto &request : server.requests()) {
        if (request.method == "DELETE")
            deletes.append(request.path.mid(7));
    }
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(deletes.contains(r.id));
        EXPECT_FALSE(store.syncCandidate(r.id).has_value());
        EXPECT_FALSE(viewer.changed.contains(ids.value(r.id)));
    }
    // The deletions were sent and answered with 200 within the same round() call, so none is left
    // for later.
    EXPECT_TRUE(sync.pendingDeletes(u"user-1"_s).isEmpty());
}
