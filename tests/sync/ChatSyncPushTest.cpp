/*
 * Runs upload rounds against a scripted server and checks what goes up, what the store keeps
 * afterwards and what the user is told. A test puts chats in the store with a chosen account,
 * change time and sync time, scripts the replies to PUT and GET, and calls round(). It then reads
 * the server's request log, the stored rows, sync.problem() and the viewer's records of changed
 * and deleted chats. Store, scripted replies and request log carry over from round to round within
 * a test, so clearLog() comes before a round whose uploads are counted on their own.
 */
#include "SyncFixture.h"

#include "core/Uuid.h"

#include "support/LogCapture.h"

using ChatSyncFormat::milliseconds;

namespace {
using namespace syncfixture;

class ChatSyncPushTest : public SyncFixture
{
protected:
    // A chat stored here; `inStep` marks it synced at its change time.
    QUuid made(const QString &title, std::optional<ChatKind> kind = ChatKind::Chat,
               std::optional<QString> account = u"user-1"_s, bool inStep = false)
    {
        Conversation chat;
        chat.title = title;
        chat.messages = {ChatMessage(MessageRole::User, u"hi from "_s + title)};
        store.save(chat, kind);
        // The account and sync time belong to the stored row, so the chat is saved first and
        // fetched back. With `inStep` the row's own change time is copied, because equal times are
        // what tell a round that there is nothing to send.
        const auto row = store.fetchConversations(chat.id).constFirst();
        row->setSyncAccount(account);
        if (inStep)
            row->setSyncedAt(row->updatedAt());
        store.saveContext();
        return chat.id;
    }

    // The chat must still be stored: constFirst() may not be called on an empty list.
    std::shared_ptr<StoredConversation> row(const QUuid &id) { return store.fetchConversations(id).constFirst(); }

    // The chats the round uploaded, by wire id, with their bodies.
    QList<std::pair<QString, QJsonObject>> uploads() const
    {
        QList<std::pair<QString, QJsonObject>> list;
        for (const auto &request : server.requests()) {
            // Refused PUTs count too, since this reads the log of requests and not their outcome.
            // The path loses the seven characters of "/chats/", so "/chats/conflict-live" gives
            // "conflict-live".
            if (request.method == "PUT")
                list.append({request.path.mid(7), request.json().object()});
        }
        return list;
    }

    QStringList uploadedIDs() const
    {
        // Kept in the order sent, and a chat sent twice is listed twice.
        QStringList ids;
        for (const auto &[id, body] : uploads())
            ids.append(id);
        return ids;
    }

    // The server's copy of a chat deleted there.
    void serveDeleted(const QString &id, qint64 updatedAt)
    {
        // A deletion is a 200 reply with a `deleted` mark and a time, unlike a 404, which gives
        // the client no time to date a new upload past.
        server.on("GET", u"/chats/"_s + id,
                  ScriptedReply::json(200, QJsonObject{{u"id"_s, id}, {u"updatedAt"_s, updatedAt}, {u"deleted"_s, true}}));
    }

    static ScriptedReply conflict(const QString &code, const QString &message = {})
    {
        QJsonObject error{{u"code"_s, code}};
        // Without a message the key is left out altogether, which makes the client show its own
        // wording.
        if (!message.isEmpty())
            error.insert(u"message"_s, message);
        return ScriptedReply::json(409, QJsonObject{{u"error"_s, error}});
    }
};
} // namespace

TEST_F(ChatSyncPushTest, ChangedChatsOfTheAccountGoUpAndStayInStep)
{
    struct Row {
        const char *name;
        std::optional<ChatKind> kind;
        std::optional<QString> account;
        bool inStep;
        bool busy;
        bool sent;
    };
    const Row rows[] = {
        {"new here", ChatKind::Chat, u"user-1"_s, false, false, true},
        {"in step", ChatKind::Chat, u"user-1"_s, true, false, false},
        {"no account yet", ChatKind::Chat, std::nullopt, false, false, true},
        {"stored without a kind", std::nullopt, u"user-1"_s, false, false, true},
        {"code", ChatKind::Code, u"user-1"_s, false, false, false},
        {"voduzo", ChatKind::Voduzo, u"user-1"_s, false, false, false},
        {"photo", ChatKind::Photo, u"user-1"_s, false, false, false},
        {"video", ChatKind::Video, u"user-1"_s, false, false, false},
        {"another account's", ChatKind::Chat, u"user-2"_s, false, false, false},
        {"busy", ChatKind::Chat, u"user-1"_s, false, true, false},
    };
    // Points into `rows`, which outlives it. The key is the chat's own id as text, the wire id
    // expected for a chat first made here.
    QHash<QString, const Row *> byWireID;
    for (const Row &r : rows) {
        const QUuid id = made(QString::fromLatin1(r.name), r.kind, r.account, r.inStep);
        if (r.busy)
            viewer.busy.insert(id);
        byWireID.insert(uuidText(id), &r);
    }
    round();
    QStringList expected;
    for (auto it = byWireID.cbegin(); it != byWireID.cend(); ++it) {
        if ((*it)->sent)
            expected.append(it.key());
    }
    // Both lists are sorted because a QHash has no fixed order; this test says nothing about the
    // order of uploads.
    QStringList sent = uploadedIDs();
    sent.sort();
    expected.sort();
    EXPECT_EQ(sent, expected);
    for (const auto &[wireID, body] : uploads()) {
        SCOPED_TRACE(byWireID.value(wireID)->name);
        const auto stored = row(*parseUuid(wireID));
        EXPECT_EQ(stored->syncAccount(), u"user-1"_s);
        EXPECT_EQ(stored->syncID(), wireID);
        // The sync time is the change time that was sent, not the moment of the upload. A change
        // made while the upload runs would thus still differ from it and go up later.
        EXPECT_EQ(milliseconds(*stored->syncedAt()), body.value(u"updatedAt"_s).toInteger());
        EXPECT_EQ(stored->syncedAt(), stored->updatedAt());
    }
    EXPECT_EQ(sync.problem(), std::nullopt);
    EXPECT_TRUE(sync.lastSynced().has_value());

    // The next round has nothing to send.
    server.clearLog();
    round();
    EXPECT_TRUE(uploads().isEmpty());
}

TEST_F(ChatSyncPushTest, RefusedVersionsWaitForAChangeAndTheFirstRefusalShows)
{
    const QUuid first = made(u"First"_s);
    const QUuid second = made(u"Second"_s);
    // This refusal has no message, so the text falls back to the status number; the next one has a
    // message, which is shown instead.
    server.on("PUT", u"/chats/"_s + uuidText(first), ScriptedReply::json(413, QByteArray("{}")));
    server.on("PUT", u"/chats/"_s + uuidText(second),
              ScriptedReply::json(400, QJsonObject{{u"error"_s, QJsonObject{{u"message"_s, u"It has a bad turn."_s}}}}));
    round();
    const QString firstText = u"“First” can't be synced: the server refused it (413)"_s;
    EXPECT_EQ(sync.problem(), firstText);
    // A refusal does not end the round: the second chat is still sent after the first is turned
    // down.
    EXPECT_EQ(uploads().size(), 2);

    // The same versions are not sent again, and the text stays.
    server.clearLog();
    round();
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_EQ(sync.problem(), firstText);

    // Once the first changes and goes up, the second's refusal shows.
    server.on("PUT", u"/chats/"_s + uuidText(first), ScriptedReply::json(200, QByteArray("{}")));
    // A new message makes a new version, which lifts the refusal for this chat alone; the second
    // stays unsent and keeps its text.
    store.append(ChatMessage(MessageRole::Assistant, u"more"_s), first);
    round();
    EXPECT_EQ(uploadedIDs(), QStringList{uuidText(first)});
    EXPECT_EQ(sync.problem(), u"“Second” can't be synced: It has a bad turn."_s);
}

TEST_F(ChatSyncPushTest, TheChatLimitHoldsBackNewChatsAndBeatsRefusals)
{
    const QUuid refused = made(u"Refused"_s);
    const QUuid overLimit = made(u"Over the limit"_s);
    const QUuid heldBack = made(u"Held back"_s);
    const QUuid onServer = made(u"On the server"_s);
    // Synced 5 ms before its last change: the server already has this chat, but an older version.
    // It takes no new place there, so it goes up even after the limit is hit.
    row(onServer)->setSyncedAt(row(onServer)->updatedAt().addMSecs(-5));
    store.saveContext();
    server.on("PUT", u"/chats/"_s + uuidText(refused), ScriptedReply::json(413, QByteArray("{}")));
    server.on("PUT", u"/chats/"_s + uuidText(overLimit), conflict(u"too_many_chats"_s));
    round();
    // Here the order matters: the limit reply to the second chat must come before the third is
    // due, or nothing would be held back.
    EXPECT_EQ(uploadedIDs(), (QStringList{uuidText(refused), uuidText(overLimit), uuidText(onServer)}));
    EXPECT_EQ(sync.problem(), u"Your account keeps as many chats in sync as it can. Delete some to make room."_s);
    EXPECT_EQ(row(heldBack)->syncedAt(), std::nullopt);
    EXPECT_EQ(row(onServer)->syncedAt(), row(onServer)->updatedAt());

    // The new text can show only if this chat is sent again: unlike a 413, the limit does not
    // shelve the version until it changes.
    server.on("PUT", u"/chats/"_s + uuidText(overLimit), conflict(u"too_many_chats"_s, u"Ten chats at most."_s));
    round();
    EXPECT_EQ(sync.problem(), u"Ten chats at most."_s);
}

TEST_F(ChatSyncPushTest, AConflictTakesTheServersCopy)
{
    const qint64 t = 1'700'000'000'000;
    // Changed at t + 10 and last synced at t, so it is due for upload; the server's copy at t + 20
    // is newer than both.
    const QUuid id = local(u"conflict-live"_s, t + 10, t);
    server.on("PUT", u"/chats/conflict-live"_s, conflict(u"newer_on_server"_s));
    serve(serverChat(u"conflict-live"_s, t + 20, u"the server's turn"_s));
    round();
    // The merged chat is not sent again within the same round.
    EXPECT_EQ(uploads().size(), 1);
    EXPECT_TRUE(viewer.changed.contains(id));
    const auto conversation = store.conversation(id);
    ASSERT_TRUE(conversation);
    // The server's turn stands; the turn made here after the sync stays beside it.
    QStringList texts;
    for (const auto &message : conversation->messages)
        texts.append(message.content);
    EXPECT_TRUE(texts.contains(u"the server's turn"_s));
    EXPECT_TRUE(texts.contains(u"made here"_s));
    // The sync time comes from the server's copy, t + 20, not from the local change at t + 10.
    EXPECT_EQ(milliseconds(*row(id)->syncedAt()), t + 20);
}

TEST_F(ChatSyncPushTest, AChatMadeHereGoesUpOnceMorePastTheServersDeletion)
{
    const qint64 t = 1'700'000'000'000;
    // No sync time means that the server never took this chat from here, so a deletion found there
    // does not remove it.
    const QUuid id = local(u"conflict-gone"_s, t + 10, std::nullopt);
    server.onSequence("PUT", u"/chats/conflict-gone"_s,
                      {conflict(u"newer_on_server"_s), ScriptedReply::json(200, QByteArray("{}"))});
    serveDeleted(u"conflict-gone"_s, t + 50);
    round();
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2);
    // The second try is dated one millisecond past the deletion, t + 50 + 1, so that it counts as
    // newer than what the server holds.
    EXPECT_EQ(sent[1].second.value(u"updatedAt"_s).toInteger(), t + 51);
    EXPECT_EQ(milliseconds(*row(id)->syncedAt()), t + 51);

    // Held deleted again on the second try: the chat stays here unsynced, and this version is a
    // refusal the user sees, logged and sent once, until the chat changes.
    const QUuid again = local(u"conflict-twice"_s, t + 10, std::nullopt);
    server.on("PUT", u"/chats/conflict-twice"_s, conflict(u"newer_on_server"_s));
    serveDeleted(u"conflict-twice"_s, t + 50);
    testsupport::LogCapture log;
    server.clearLog();
    round();
    round();
    // Both uploads belong to the first of the two rounds: the plain try and the one dated past the
    // deletion. The second round sends nothing.
    EXPECT_EQ(uploads().size(), 2);
    EXPECT_EQ(log.matching(u"[ChatSync] kept chat "_s + uuidText(again) + u" here"_s).size(), 1);
    EXPECT_TRUE(store.conversation(again).has_value());
    EXPECT_EQ(row(again)->syncedAt(), std::nullopt);
    EXPECT_TRUE(viewer.deleted.isEmpty());
    EXPECT_EQ(sync.problem(), u"“Here” can't be synced: it was deleted on another device."_s);

    const auto changed = row(again);
    // A later change time is enough to make a new version, so the pair of tries runs again and is
    // refused again.
    changed->setUpdatedAt(changed->updatedAt().addMSecs(1000));
    store.saveContext();
    server.clearLog();
    round();
    EXPECT_EQ(uploads().size(), 2);
    EXPECT_TRUE(sync.problem().has_value());
}

TEST_F(ChatSyncPushTest, AConflictCopyLeftAloneIsNotReportedAsADeletion)
{
    const qint64 t = 1'700'000'000'000;
    // Here the chat became another account's while its copy downloaded: applying leaves it alone.
    const QUuid id = local(u"conflict-theirs"_s, t + 10, t);
    server.on("PUT", u"/chats/conflict-theirs"_s, conflict(u"newer_on_server"_s));
    // The 50 ms delay keeps the copy on its way while the handler below changes the row, so the
    // change is in place before the copy can be applied.
    server.on("GET", u"/chats/conflict-theirs"_s,
              ScriptedReply{200, {}, serverChat(u"conflict-theirs"_s, t + 20).encoded(), 50ms, false});
    QObject::connect(&server, &FakeServer::requestReceived, &viewer, [&] {
        if (server.requests().constLast().path == u"/chats/conflict-theirs"_s) {
            row(id)->setSyncAccount(u"user-2"_s);
            store.saveContext();
        }
    });
    round();
    EXPECT_TRUE(store.conversation(id).has_value());
    EXPECT_TRUE(viewer.deleted.isEmpty());
    EXPECT_TRUE(viewer.changed.isEmpty());
}

TEST_F(ChatSyncPushTest, ConflictsThatCannotBeSettled)
{
    const qint64 t = 1'700'000'000'000;
    // The copy is gone meanwhile: nothing changes, the round goes on.
    const QUuid gone = local(u"conflict-404"_s, t + 10, t);
    server.on("PUT", u"/chats/conflict-404"_s, conflict(u"newer_on_server"_s));
    server.on("GET", u"/chats/conflict-404"_s, ScriptedReply::json(404, QByteArray("{}")));
    round();
    // The sync time stays at t, behind the change at t + 10, so the chat still counts as changed.
    EXPECT_EQ(milliseconds(*row(gone)->syncedAt()), t);
    EXPECT_TRUE(sync.lastSynced().has_value());

    // A run starts in the chat while its copy downloads: the copy waits for the next round.
    store.deleteFromSync(gone);
    const QUuid busy = local(u"conflict-busy"_s, t + 10, t);
    server.on("PUT", u"/chats/conflict-busy"_s, conflict(u"newer_on_server"_s));
    server.on("GET", u"/chats/conflict-busy"_s,
              ScriptedReply{200, {}, serverChat(u"conflict-busy"_s, t + 20).encoded(), 50ms, false});
    QObject::connect(&server, &FakeServer::requestReceived, &viewer, [&] {
        if (server.requests().constLast().path == u"/chats/conflict-busy"_s)
            viewer.busy.insert(busy);
    });
    round();
    // Neither the sync time nor the messages moved: had the copy been applied, the time would be t
    // + 20.
    EXPECT_EQ(milliseconds(*row(busy)->syncedAt()), t);
    EXPECT_EQ(store.conversation(busy)->messages.size(), 1);

    // Any other conflict code stops the round.
    viewer.busy.clear();
    // With the earlier chat removed, the conflict in the next round can come only from the chat
    // added here.
    store.deleteFromSync(busy);
    local(u"conflict-other"_s, t + 10, t);
    server.on("PUT", u"/chats/conflict-other"_s, conflict(u"locked"_s));
    testsupport::LogCapture log;
    round();
    // "newer_on_server" and "too_many_chats" are handled chat by chat and let the round go on; an
    // unfamiliar code like this one is treated as a failure of the whole round.
    EXPECT_EQ(log.matching(u"[ChatSync] round stopped: the server answered 409"_s).size(), 1);
}
