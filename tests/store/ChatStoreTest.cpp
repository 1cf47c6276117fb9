/*
 * Runs ChatStore against a real SQLite file in a temporary home and checks what it stores,
 * deletes, imports and reports to sync. The fixture keeps one store over one
 * PersistenceController; start() replaces both to play a new run, while the sync object, the fake
 * server and a second database connection live on. Tests act through the store, then compare its
 * answers with the row objects in the main context and with raw SQL from the second connection.
 * Triggers, a renamed table and a held write transaction make saves or reads fail on demand. The
 * store points at the controller, so it has to be destroyed first.
 */
#include "store/ChatStore.h"

#include "account/GoogleOAuth.h"
#include "core/Uuid.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/GeneratedImageStore.h"
#include "store/PersistenceController.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"
#include "sync/ChatSync.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "SideConnection.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// The session expires an hour from now, so it stays current for the whole test. The tests expect
// its user ID as the account on new rows and as the key of pending server deletes.
GoogleSession signedInSession()
{
    GoogleSession session;
    session.accessToken = u"access"_s;
    session.idToken = u"id-token"_s;
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    session.userID = u"user-1"_s;
    return session;
}

class ChatStoreTest : public ::testing::Test
{
protected:
    ChatStoreTest()
    {
        server.on("*", u"/chats*"_s, testsupport::ScriptedReply::json(500, QByteArray("{}")));
        // The base URL exists once the fake server member has been built, which is why it is
        // passed here and not where sync is declared. The first start() comes afterwards, so the
        // store meets a sync object that already has its server.
        sync.setServer({server.baseUrl().toString(), &auth, &network});
        start();
    }

    ~ChatStoreTest() override
    {
        // The store was given a bare pointer to the controller, so it goes first. The side
        // connection closes last, and all of this happens before the temporary home is destroyed
        // with the members.
        store.reset();
        persistence.reset();
        side.close();
    }

    // A start of the application: the database opened anew and the store made over it.
    void start(bool reportsChanges = true, std::chrono::milliseconds busyTimeout = 5000ms)
    {
        // Both are cleared before the new controller is built. Assigning straight over the old
        // pointer would construct the new controller while the old one still had the file open.
        // Sync and its spy are untouched, so round counts run on across starts.
        store.reset();
        persistence.reset();
        persistence = std::make_unique<PersistenceController>(StoreConfiguration{path, busyTimeout}, 20ms);
        makeStore(reportsChanges, auth);
    }

    // Swaps the store alone and keeps the controller with its context, so a test can change the
    // sign-in or the reporting flag in the middle of a run. The store receives the address of
    // signIn, which therefore has to outlive it; both fixture objects passed here do.
    void makeStore(bool reportsChanges, GoogleOAuth &signIn)
    {
        store.reset();
        store = std::make_unique<ChatStore>(nullptr, reportsChanges, ChatStoreServices{persistence.get(), &signIn, &sync});
    }

    // Looks up the current controller on each call. A reference or a spy taken from it belongs to
    // one run and must not be used after the next start().
    ModelContext &context() { return persistence->container().mainContext(); }

    // Lets due sync timers fire, waits for the rounds they started and counts them.
    qsizetype rounds()
    {
        // Without these passes a round that is due but not yet begun would leave isSyncing()
        // false, and the wait below would end too early. Several passes let an event queued by an
        // earlier one run as well.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(testsupport::waitUntil([this] { return !sync.isSyncing(); }));
        // The spy is never cleared, so this is the total since the fixture was made. Tests that
        // have already saved something take a baseline first and compare against it.
        return roundSpy.size();
    }

    QSqlDatabase other() { return side.database(); }
    void sql(const QString &statement) { side.sql(statement); }
    qint64 count(const QString &table) { return side.count(table); }


    static Conversation chat(const QString &title, QList<ChatMessage> messages = {})
    {
        Conversation conversation;
        conversation.title = title;
        conversation.messages = std::move(messages);
        return conversation;
    }

    static ChatMessage said(const QString &text, MessageRole role = MessageRole::User)
    {
        return ChatMessage(role, text);
    }

    // Keeps the order in which orderedMessages() hands the messages out, so one comparison covers
    // both their order and any gaps in the numbers.
    static QList<qint64> positions(const std::shared_ptr<StoredConversation> &row)
    {
        QList<qint64> list;
        const auto messages = row->orderedMessages();
        for (const auto &message : messages)
            list.append(message->position());
        return list;
    }

    // Returns the first match or null, and also finds rows that are inserted but not yet saved.
    // When two rows share an id, the second one is not seen through this helper.
    std::shared_ptr<StoredConversation> row(const QUuid &id)
    {
        const auto rows = store->fetchConversations(id);
        return rows.isEmpty() ? nullptr : rows.constFirst();
    }

    static void writeMedia(const QString &name)
    {
        // The media folder is dereferenced unchecked, so it must be available. A failed ASSERT
        // leaves this helper only; the calling test carries on without the file.
        QFile file(*GeneratedImageStore::folder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("media");
    }

    static bool mediaExists(const QString &name) { return QFile::exists(*GeneratedImageStore::folder() + u'/' + name); }

    static QStringList mediaNames() { return {u"i.png"_s, u"v.mp4"_s, u"a1.jpg"_s, u"a2.jpg"_s}; }
    // Messages naming every file of mediaNames(): attachments, then a picture and a video.
    static QList<ChatMessage> messagesWithMedia()
    {
        // The files have to exist before any deletion, or a later check that they are gone would
        // pass without proving anything.
        for (const QString &name : mediaNames())
            writeMedia(name);
        ChatMessage photos(MessageRole::User, u"photos"_s);
        photos.attachments = {u"a1.jpg"_s, u"a2.jpg"_s};
        ChatMessage made(MessageRole::Assistant, u"made"_s);
        made.imageFilename = u"i.png"_s;
        made.videoFilename = u"v.mp4"_s;
        return {photos, made};
    }

    // Declaration order matters here. The home comes first because the paths below are built from
    // it, sync needs auth and defaults, and the spy is attached before a store exists so that it
    // misses no round. The controller and the store come last and so would be destroyed first.
    testsupport::TempHome home;
    const QString path = home.file(u"Vantry.store"_s);
    SideConnection side{path, u"other"_s, false};
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
    GoogleOAuth auth{signedInSession()};
    GoogleOAuth signedOut;
    // Rounds reach a server that refuses them at once, so each ends at its first request.
    testsupport::FakeServer server;
    QNetworkAccessManager network;
    ChatSync sync{auth, defaults, 0ms};
    QSignalSpy roundSpy{&sync, &ChatSync::roundStarted};
    std::unique_ptr<PersistenceController> persistence;
    std::unique_ptr<ChatStore> store;
};
} // namespace

TEST_F(ChatStoreTest, RecentListsEachIdOnceNewestFirstAndCountsNoLocalNotes)
{
    EXPECT_TRUE(store->recent(0).isEmpty());
    // One base time for all rows makes the order exact: "A newer" at 0 seconds, B 10 seconds
    // older, "A older" 20 seconds older. The two rows sharing id a must come out as one entry,
    // under the newer title.
    const QDateTime t = QDateTime::currentDateTimeUtc();
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    for (const auto &[id, title, age] : {std::tuple{a, u"A newer"_s, 0}, std::tuple{b, u"B"_s, 10},
                                         std::tuple{a, u"A older"_s, 20}}) {
        auto conversation = std::make_shared<StoredConversation>(id, title, t, t.addSecs(-age));
        context().insert(conversation);
    }
    ChatMessage note(MessageRole::Assistant, u"note"_s);
    note.isLocal = true;
    // All three messages hang on B at position 0. The local note is left out, so B counts 2 and
    // not 3.
    for (const ChatMessage &message : {said(u"one"_s), said(u"two"_s, MessageRole::Assistant), note}) {
        auto stored = std::make_shared<StoredMessage>(message, 0);
        context().insert(stored);
        stored->setConversation(row(b));
    }
    ASSERT_TRUE(store->saveContext());

    const auto recent = store->recent(2);
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0].id, a);
    EXPECT_EQ(recent[0].title, u"A newer"_s);
    EXPECT_EQ(recent[1].id, b);
    EXPECT_EQ(recent[1].messageCount, 2);
    EXPECT_TRUE(store->recent(0).isEmpty());
    // Fetching twice the limit before duplicates go can leave fewer than asked for.
    EXPECT_EQ(store->recent(1).size(), 1);

    // A new run counts from the database; a message waiting to be saved counts as well.
    sql(u"UPDATE stored_message SET is_local_note = 0 WHERE content = 'one'"_s);
    start();
    EXPECT_EQ(store->recent(2).value(1).messageCount, 2);
    // Inserted but not saved, so the database alone would still say 2. The count must add what
    // waits in the context to reach 3.
    auto pending = std::make_shared<StoredMessage>(said(u"three"_s), 3);
    context().insert(pending);
    pending->setConversation(row(b));
    EXPECT_EQ(store->recent(2).value(1).messageCount, 3);
}

TEST_F(ChatStoreTest, RecentCountsALongListAsItCountsAShortOne)
{
    // Many conversations are counted in one pass over all messages rather than one by one.
    const QDateTime t = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 250; ++i) {
        // Each conversation is one second older than the one before, so the newest-first list must
        // come back as c0, c1, c2 and so on.
        auto conversation = std::make_shared<StoredConversation>(QUuid::createUuid(), u"c%1"_s.arg(i), t, t.addSecs(-i));
        context().insert(conversation);
        // Conversation i gets i % 4 messages, and the third one, if there is one, is a local note.
        // For i = 6 there are two messages and the count is 2; for i = 7 there are three, one of
        // them a note, and the count is again 2.
        for (int m = 0; m < i % 4; ++m) {
            ChatMessage message = said(u"m"_s);
            message.isLocal = m == 2;
            auto stored = std::make_shared<StoredMessage>(message, m);
            context().insert(stored);
            stored->setConversation(conversation);
        }
    }
    ASSERT_TRUE(store->saveContext());
    // The new run drops the loaded objects, so the counts have to come from the database.
    start();
    const auto recent = store->recent(250);
    ASSERT_EQ(recent.size(), 250);
    for (int i = 0; i < 250; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recent[i].title, u"c%1"_s.arg(i));
        EXPECT_EQ(recent[i].messageCount, i % 4 == 3 ? 2 : i % 4);
    }
}

TEST_F(ChatStoreTest, SavingInsertsOnlyNewMessagesAndOnlyWhenSomethingChanged)
{
    Conversation conversation = chat(u"Trip"_s);
    QSignalSpy saved(&context(), &ModelContext::didSave);
    store->save(conversation, ChatKind::Chat);
    // The new row waits in the context: no save, no sync.
    EXPECT_EQ(saved.size(), 0);
    EXPECT_EQ(rounds(), 0);
    EXPECT_EQ(count(u"stored_conversation"_s), 0);
    ASSERT_TRUE(row(conversation.id));

    conversation.messages.append(said(u"first"_s));
    store->save(conversation, ChatKind::Chat);
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(rounds(), 1);
    EXPECT_EQ(count(u"stored_conversation"_s), 1);
    EXPECT_EQ(positions(row(conversation.id)), (QList<qint64>{0}));
    // Comparing with one second earlier lets an equal time pass but refuses a row whose time has
    // fallen behind the conversation.
    EXPECT_GT(row(conversation.id)->updatedAt(), conversation.updatedAt.addSecs(-1));

    // The same conversation again: nothing to do.
    store->save(conversation, ChatKind::Chat);
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(rounds(), 1);

    // An edited message and a lost one stay as stored; a new title and a new message go in.
    conversation.messages.append(said(u"second"_s, MessageRole::Assistant));
    store->save(conversation, ChatKind::Chat);
    // The store now holds first at 0 and second at 1, while the list in memory becomes the edited
    // second and then third. Messages are matched by id, so the edit is not written and the
    // missing first is not deleted. Third is at index 1 in the list, but 1 is taken, so it is
    // stored at 2.
    conversation.messages[1].content = u"edited"_s;
    conversation.messages.removeFirst();
    conversation.messages.append(said(u"third"_s));
    conversation.title = u"Trip to Rome"_s;
    store->save(conversation, ChatKind::Chat);
    const auto stored = store->conversation(conversation.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, u"Trip to Rome"_s);
    QStringList contents;
    for (const auto &message : stored->messages)
        contents.append(message.content);
    EXPECT_EQ(contents, (QStringList{u"first"_s, u"second"_s, u"third"_s}));
    // The new message goes after the highest stored one, never beside it.
    EXPECT_EQ(positions(row(conversation.id)), (QList<qint64>{0, 1, 2}));
}

TEST_F(ChatStoreTest, KindAndAccountAreWrittenOnlyWhenTheRowIsMade)
{
    struct Row {
        const char *name;
        bool reportsChanges;
        bool signedIn;
        std::optional<ChatKind> kind;
        std::optional<QString> kindRaw;
        std::optional<QString> account;
    };
    // The account is written when the store reports changes and someone is signed in; lacking
    // either, it stays null. The kind depends on neither, and the last row shows that a missing
    // kind does not hold back the account.
    const Row rows[] = {
        {"signed in, reporting", true, true, ChatKind::Voduzo, u"voduzo"_s, u"user-1"_s},
        {"signed out", true, false, ChatKind::Code, u"code"_s, std::nullopt},
        {"not reporting", false, true, ChatKind::Photo, u"photo"_s, std::nullopt},
        {"no kind", true, true, std::nullopt, std::nullopt, u"user-1"_s},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        makeStore(r.reportsChanges, r.signedIn ? auth : signedOut);
        Conversation conversation = chat(u"x"_s, {said(u"hi"_s)});
        store->save(conversation, r.kind);
        EXPECT_EQ(row(conversation.id)->kindRaw(), r.kindRaw);
        EXPECT_EQ(row(conversation.id)->syncAccount(), r.account);
        // A later save under another kind and account changes neither.
        makeStore(true, auth);
        // The extra message makes the second save do real work. An unchanged conversation would be
        // skipped, and the checks below would hold for the wrong reason.
        conversation.messages.append(said(u"again"_s));
        store->save(conversation, ChatKind::Video);
        EXPECT_EQ(row(conversation.id)->kindRaw(), r.kindRaw);
        EXPECT_EQ(row(conversation.id)->syncAccount(), r.account);
    }
}

TEST_F(ChatStoreTest, AppendGoesAfterTheHighestPosition)
{
    Conversation conversation = chat(u"x"_s, {said(u"a"_s), said(u"b"_s)});
    store->save(conversation, ChatKind::Chat);
    // Position 5 leaves a gap after 0 and 1. An append that used the number of messages would land
    // on 3; the highest position plus one gives 6.
    auto late = std::make_shared<StoredMessage>(said(u"c"_s), 5);
    context().insert(late);
    late->setConversation(row(conversation.id));
    store->saveContext();
    // Runs the rounds caused by the setup to their end, so the next append can be seen to add
    // exactly one.
    const qsizetype before = rounds();

    store->append(said(u"d"_s, MessageRole::Assistant), conversation.id);
    EXPECT_EQ(positions(row(conversation.id)), (QList<qint64>{0, 1, 5, 6}));
    EXPECT_EQ(rounds(), before + 1);

    // An append to an unknown id must neither create a conversation nor leave a stray message. The
    // count stays at a, b, c and d, and no sync round begins.
    store->append(said(u"lost"_s), QUuid::createUuid()); // no such conversation
    EXPECT_EQ(count(u"stored_message"_s), 4);
    EXPECT_EQ(rounds(), before + 1);

    // The highest message removed: the next one takes its place.
    const auto ordered = row(conversation.id)->orderedMessages();
    // Takes d away from position 6. The highest is then 5, so e gets 6 again: a freed number at
    // the end is reused, while the gap in the middle stays.
    store->remove({ordered.constLast()->id()}, conversation.id);
    store->append(said(u"e"_s), conversation.id);
    EXPECT_EQ(positions(row(conversation.id)), (QList<qint64>{0, 1, 5, 6}));
    // Another process moved a message further on.
    sql(u"UPDATE stored_message SET position = 9 WHERE content = 'e'"_s);
    store->append(said(u"f"_s), conversation.id);
    EXPECT_EQ(positions(row(conversation.id)), (QList<qint64>{0, 1, 5, 9, 10}));

    Conversation empty = chat(u"empty"_s, {said(u"only"_s)});
    store->save(empty, std::nullopt);
    // With its only message gone the conversation has no highest position, and the next append
    // starts again at 0.
    store->remove({empty.messages[0].id}, empty.id);
    store->append(said(u"first again"_s), empty.id);
    EXPECT_EQ(positions(row(empty.id)), (QList<qint64>{0}));
}

TEST_F(ChatStoreTest, RemovingLeavesGapsAndActsOnEveryRowOfTheId)
{
    Conversation conversation = chat(u"x"_s, {said(u"0"_s), said(u"1"_s), said(u"2"_s), said(u"3"_s)});
    store->save(conversation, ChatKind::Chat);
    // A second row with the same id holding a copy of the last message.
    auto twin = std::make_shared<StoredConversation>(conversation.id, u"twin"_s, conversation.createdAt,
                                                     conversation.updatedAt);
    context().insert(twin);
    // The copy carries the same message id as the last message but belongs to the twin row, so
    // removing that id has to reach both conversations.
    auto copy = std::make_shared<StoredMessage>(conversation.messages[3], 0);
    context().insert(copy);
    copy->setConversation(twin);
    store->saveContext();
    const qsizetype before = rounds();

    QSignalSpy saved(&context(), &ModelContext::didSave);
    // An id that is not stored and an empty set both change nothing, so they must cause neither a
    // save nor a sync round.
    store->remove({QUuid::createUuid()}, conversation.id);
    store->remove({}, conversation.id);
    EXPECT_EQ(saved.size(), 0);
    EXPECT_EQ(rounds(), before);

    // Takes messages from both rows of the id in one call, yet there is a single save and a single
    // round.
    store->remove({conversation.messages[2].id, conversation.messages[3].id}, conversation.id);
    EXPECT_EQ(saved.size(), 1);
    EXPECT_EQ(rounds(), before + 1);
    EXPECT_EQ(positions(row(conversation.id)), (QList<qint64>{0, 1}));
    EXPECT_TRUE(twin->messages().isEmpty());

    // The open chat forgot them too; its next message goes in at its index.
    conversation.messages.resize(2);
    conversation.messages.append(said(u"next"_s));
    store->save(conversation, ChatKind::Chat);
    EXPECT_EQ(positions(row(conversation.id)), (QList<qint64>{0, 1, 2}));
}

TEST_F(ChatStoreTest, DeletingRemovesRowsThenMediaAndTellsSyncOfSyncedChats)
{
    Conversation synced = chat(u"synced"_s, messagesWithMedia());
    Conversation uuidOnly = chat(u"synced without id"_s, {said(u"x"_s)});
    Conversation local = chat(u"never synced"_s, {said(u"y"_s)});
    for (const Conversation &c : {synced, uuidOnly, local})
        store->save(c, ChatKind::Chat);
    // Three states are set up: one chat with a server id, one with only a sync time, and one with
    // neither. The first is reported to sync under its server id, the second under its own UUID,
    // and the third not at all because no server copy is known.
    row(synced.id)->setSyncID(u"server-chat-1"_s);
    row(synced.id)->setSyncedAt(QDateTime::currentDateTimeUtc());
    row(uuidOnly.id)->setSyncedAt(QDateTime::currentDateTimeUtc());
    // The sync marks were set on the row objects directly, so they need a save of their own.
    store->saveContext();

    store->deleteConversation(synced.id);
    store->deleteConversation(uuidOnly.id);
    store->deleteConversation(local.id);
    EXPECT_EQ(count(u"stored_conversation"_s), 0);
    EXPECT_EQ(count(u"stored_message"_s), 0);
    for (const QString &name : mediaNames())
        EXPECT_FALSE(mediaExists(name)) << name.toStdString();
    const auto deletes = sync.pendingDeletes(u"user-1"_s);
    EXPECT_EQ(QSet<QString>(deletes.keyBegin(), deletes.keyEnd()),
              (QSet<QString>{u"server-chat-1"_s, uuidText(uuidOnly.id)}));
}

TEST_F(ChatStoreTest, DeletingInANewRunTakesTheMediaOfMessagesNeverRead)
{
    QList<ChatMessage> messages = messagesWithMedia();
    messages.insert(1, said(u"plain"_s));
    // This file belongs to the conversation that is kept. It shows that a deletion takes the files
    // named by its own messages and not whatever lies in the folder.
    writeMedia(u"other.png"_s);
    ChatMessage elsewhere(MessageRole::Assistant, u"elsewhere"_s);
    elsewhere.imageFilename = u"other.png"_s;
    const Conversation doomed = chat(u"doomed"_s, messages);
    const Conversation kept = chat(u"kept"_s, {elsewhere});
    store->save(doomed, ChatKind::Chat);
    store->save(kept, ChatKind::Chat);
    start(); // a new run: no messages loaded yet

    // A message object someone holds goes with its conversation.
    FetchDescriptor plain;
    plain.predicate = {{StoredMessage::Content, FetchCondition::Equal, u"plain"_s}};
    // Loads just the message without media. The rows naming the pictures, the video and the
    // attachments stay unread, so the deletion has to find those names itself.
    const auto held = context().fetch<StoredMessage>(plain);
    ASSERT_EQ(held.size(), 1);
    store->deleteConversation(doomed.id);
    // The held object must learn of its deletion, and nothing may stay pending; otherwise a later
    // save could act on a row that no longer exists.
    EXPECT_TRUE(held.constFirst()->isDeleted());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(count(u"stored_conversation"_s), 1);
    EXPECT_EQ(count(u"stored_message"_s), 1);
    for (const QString &name : mediaNames())
        EXPECT_FALSE(mediaExists(name)) << name.toStdString();
    EXPECT_TRUE(mediaExists(u"other.png"_s));
    const auto left = store->conversation(kept.id);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->messages.size(), 1);
}

TEST_F(ChatStoreTest, AFailedDeleteKeepsTheMediaUntilItsSaveLandsAndItsServerDeleteFromTheStart)
{
    writeMedia(u"keep.png"_s);
    ChatMessage made(MessageRole::Assistant, u"made"_s);
    made.imageFilename = u"keep.png"_s;
    Conversation conversation = chat(u"synced"_s, {made});
    store->save(conversation, ChatKind::Chat);
    // Only the sync time is set, so the server delete is recorded under the UUID of the
    // conversation.
    row(conversation.id)->setSyncedAt(QDateTime::currentDateTimeUtc());
    store->saveContext();
    // SQLite runs this before each row is deleted, and the abort makes the whole save fail with
    // the given text, which then shows up in the log. It lives in the database file, so the
    // store's own connection obeys it too.
    sql(u"CREATE TRIGGER refuse BEFORE DELETE ON stored_conversation BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s);

    testsupport::LogCapture log;
    store->deleteConversation(conversation.id);
    EXPECT_EQ(log.matching(u"[ChatStore] save failed: disk full"_s).size(), 1);
    EXPECT_TRUE(mediaExists(u"keep.png"_s));
    EXPECT_EQ(count(u"stored_conversation"_s), 1);
    // Recorded before the deletion is saved: a crash until then must not keep the server's copy.
    EXPECT_EQ(sync.pendingDeletes(u"user-1"_s).keys(), QStringList{uuidText(conversation.id)});

    // When the deletion does reach the database, the media follow.
    sql(u"DROP TRIGGER refuse"_s);
    // No second deleteConversation() is needed: the failed deletion is still pending in the
    // context and goes out with the next save.
    ASSERT_TRUE(store->saveContext());
    EXPECT_EQ(count(u"stored_conversation"_s), 0);
    EXPECT_FALSE(mediaExists(u"keep.png"_s));
    EXPECT_EQ(sync.pendingDeletes(u"user-1"_s).keys(), QStringList{uuidText(conversation.id)});
}

TEST_F(ChatStoreTest, ALateSaveAfterAFailedDeleteKeepsTheMediaItNames)
{
    for (const QString &name : {u"kept.png"_s, u"dropped.png"_s})
        writeMedia(name);
    ChatMessage kept(MessageRole::Assistant, u"kept"_s);
    kept.imageFilename = u"kept.png"_s;
    ChatMessage dropped(MessageRole::Assistant, u"dropped"_s);
    dropped.imageFilename = u"dropped.png"_s;
    Conversation conversation = chat(u"x"_s, {dropped, kept});
    store->save(conversation, ChatKind::Chat);
    sql(u"CREATE TRIGGER refuse BEFORE DELETE ON stored_conversation BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s);
    // The deletion fails on the trigger and stays pending, with both media files noted as
    // belonging to it.
    store->deleteConversation(conversation.id);

    // A reply arrives for the chat and saves it anew, without the dropped message.
    conversation.messages.removeFirst();
    conversation.messages.append(said(u"late reply"_s, MessageRole::Assistant));
    // The trigger is still in place here, so the old deletion is still waiting while the chat is
    // saved again with kept and the late reply. When both reach the database, one conversation
    // remains. Its messages name kept.png, so that file must survive, and nothing names
    // dropped.png any longer.
    store->save(conversation, ChatKind::Chat);
    sql(u"DROP TRIGGER refuse"_s);
    ASSERT_TRUE(store->saveContext());

    EXPECT_EQ(count(u"stored_conversation"_s), 1);
    EXPECT_TRUE(mediaExists(u"kept.png"_s));
    EXPECT_FALSE(mediaExists(u"dropped.png"_s));
}

TEST_F(ChatStoreTest, NothingThrowsWhenTheMessagesCannotBeRead)
{
    Conversation conversation = chat(u"x"_s, {said(u"a"_s), said(u"b"_s)});
    store->save(conversation, ChatKind::Chat);
    start(); // a new run: no messages loaded yet
    // Conversations can still be read but each query on messages fails, which is the half-working
    // state in which a careless save would do the most damage.
    sql(u"ALTER TABLE stored_message RENAME TO stored_message_away"_s);

    testsupport::LogCapture log;
    EXPECT_TRUE(store->recent(10).isEmpty());
    // An unreadable chat comes back as no value and not as a chat without messages, so the caller
    // cannot mistake the failure for an empty history.
    EXPECT_EQ(store->conversation(conversation.id), std::nullopt);
    // The next four calls each need the stored messages. Neither c nor d may be added, and neither
    // the message nor the conversation may be removed, as the two messages found at the end
    // confirm.
    Conversation grown = conversation;
    grown.messages.append(said(u"c"_s));
    store->save(grown, ChatKind::Chat);
    store->append(said(u"d"_s), conversation.id);
    store->remove({conversation.messages[0].id}, conversation.id);
    store->deleteConversation(conversation.id);
    EXPECT_FALSE(log.matching(u"[ChatStore] read failed: "_s).isEmpty());

    // Nothing was stored twice or lost meanwhile.
    sql(u"ALTER TABLE stored_message_away RENAME TO stored_message"_s);
    // A fresh controller and context, so the checks read what is really in the file and not what
    // the failed calls left in memory.
    start();
    const auto reread = store->conversation(conversation.id);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->messages.size(), 2);
    EXPECT_EQ(reread->messages[1].id, conversation.messages[1].id);
    EXPECT_EQ(count(u"stored_conversation"_s), 1);
}

TEST_F(ChatStoreTest, MediaNamesFromRowsNeverLeaveTheMediaFolder)
{
    const QString outside = *GeneratedImageStore::folder() + u"/../outside.png"_s;
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ChatMessage hostile(MessageRole::User, u"x"_s);
    // One name climbs out of the folder with two dots, the other is the complete path. Deleting
    // the conversation must leave the outside file alone for both.
    hostile.attachments = {u"../outside.png"_s, outside};
    Conversation conversation = chat(u"x"_s, {hostile});
    store->save(conversation, ChatKind::Chat);
    store->deleteConversation(conversation.id);
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(ChatStoreTest, RemoteChangesReachTheOwnerUntilTheStoreIsGone)
{
    int calls = 0;
    store->onRemoteChange = [&calls] { ++calls; };
    store->save(chat(u"x"_s, {said(u"hi"_s)}), ChatKind::Chat);
    // A write from the side connection stands for another process. It bypasses the context, so the
    // callback can only come from the controller noticing the change in the file.
    sql(u"UPDATE stored_conversation SET title = 'elsewhere'"_s);
    ASSERT_TRUE(testsupport::waitUntil([&calls] { return calls == 1; }));

    store.reset();
    // The controller outlives the store, and its signal proves that the second change was noticed.
    // That calls stays at 1 then means the store's callback is gone, not that nothing happened.
    QSignalSpy announced(persistence.get(), &PersistenceController::storeDidChangeExternally);
    sql(u"UPDATE stored_conversation SET title = 'again'"_s);
    ASSERT_TRUE(announced.wait(5000));
    EXPECT_EQ(calls, 1);
}

TEST_F(ChatStoreTest, LegacyHistoryIsImportedOnceAndMovedAside)
{
    const QString folder = AppPaths::applicationSupport();
    const QString legacy = folder + u"/conversations.json"_s;
    const QString imported = folder + u"/conversations.imported.json"_s;
    Conversation known = chat(u"already here"_s, {said(u"kept"_s)});
    store->save(known, ChatKind::Chat);
    Conversation old = chat(u"from the old file"_s, {said(u"q"_s), said(u"a"_s, MessageRole::Assistant)});
    old.pendingPlan = PendingPlan{u"r"_s, u"p"_s};
    old.customTitle = u"custom"_s;
    // Whole seconds, because the JSON dates carry no fractions and the times are compared exactly
    // after the import.
    old.createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    old.updatedAt = QDateTime(QDate(2024, 1, 3), QTime(3, 4, 5), Qt::UTC);
    // Same id as the stored conversation but another title. The import has to skip it, or older
    // data would replace what the user has now.
    Conversation changedKnown = known;
    changedKnown.title = u"would overwrite"_s;
    const auto writeLegacy = [&](const QByteArray &bytes) {
        QFile file(legacy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    writeLegacy(QJsonDocument(QJsonArray{changedKnown.toJson(), old.toJson()}).toJson());

    // A save that fails leaves the file for the next start.
    sql(u"CREATE TRIGGER refuse BEFORE INSERT ON stored_conversation BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    {
        testsupport::LogCapture log;
        // The import runs as the store is built. The trigger refuses the new row, so the legacy
        // file must stay where it is; it is still the one place that holds this history.
        start();
        EXPECT_EQ(log.matching(u"[ChatStore] legacy import failed: refused"_s).size(), 1);
        EXPECT_TRUE(QFile::exists(legacy));
    }
    sql(u"DROP TRIGGER refuse"_s);
    {
        testsupport::LogCapture log;
        start();
        // The logged 2 is the number of conversations in the file. One row is really added, since
        // the known conversation was already there.
        EXPECT_EQ(log.matching(u"[ChatStore] imported 2 conversations into the store"_s).size(), 1);
    }
    EXPECT_FALSE(QFile::exists(legacy));
    EXPECT_TRUE(QFile::exists(imported));
    EXPECT_EQ(store->conversation(known.id)->title, u"already here"_s);
    const auto stored = store->conversation(old.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->messages, old.messages);
    EXPECT_EQ(stored->pendingPlan, old.pendingPlan);
    // The plan and both times are carried over, but the custom title is not.
    EXPECT_EQ(stored->customTitle, std::nullopt);
    EXPECT_EQ(stored->createdAt, old.createdAt);
    EXPECT_EQ(stored->updatedAt, old.updatedAt);
    // Imported rows get neither a kind nor an account, although the store is reporting and signed
    // in. That differs from a row made by save().
    EXPECT_EQ(row(old.id)->kindRaw(), std::nullopt);
    EXPECT_EQ(row(old.id)->syncAccount(), std::nullopt);
    EXPECT_EQ(rounds(), 1); // the one save of `known`; imports are not reported

    // The next start finds nothing to import; an unreadable file stays where it is.
    writeLegacy("not json at all");
    testsupport::LogCapture log;
    start();
    EXPECT_EQ(log.matching(u"[ChatStore] conversations.json could not be read; leaving it in place"_s).size(), 1);
    EXPECT_TRUE(QFile::exists(legacy));
    // Still the known and the imported conversation: neither the repeated start nor the unreadable
    // file added or removed anything.
    EXPECT_EQ(store->recent(10).size(), 2);
}

namespace {
// Another connection's write holds the database: a message goes in at the conversation's next
// position, and the lock stays until commit().
class HeldWrite
{
public:
    HeldWrite(SideConnection &side, const QUuid &conversation, qint64 position)
        : m_side(side)
    {
        // IMMEDIATE takes SQLite's write lock at once and not at the first write. Readers are not
        // the point here; other writers have to wait until commit().
        m_side.sql(u"BEGIN IMMEDIATE"_s);
        // The SELECT looks up the row key from the conversation id, so the conversation must
        // already be saved; otherwise nothing is inserted and no error appears.
        m_side.sql(u"INSERT INTO stored_message (id, role_raw, content, position, created_at, conversation) "
                   "SELECT '%1', 'assistant', 'from the server', %2, 1, pk FROM stored_conversation WHERE id = '%3'"_s
                       .arg(uuidText(QUuid::createUuid()))
                       .arg(position)
                       .arg(uuidText(conversation)));
    }
    void commit() { m_side.sql(u"COMMIT"_s); }

private:
    SideConnection &m_side;
};

// Reads the file directly and so bypasses the objects of the store. It uses the same connection as
// HeldWrite and would see its uncommitted row, so call it after commit(). A failed query gives an
// empty list.
QStringList storedTexts(SideConnection &side, const QUuid &conversation)
{
    QSqlQuery query(side.database());
    query.exec(u"SELECT m.content FROM stored_message m JOIN stored_conversation c ON m.conversation = c.pk "
               "WHERE c.id = '%1' ORDER BY m.position, m.created_at"_s.arg(uuidText(conversation)));
    QStringList texts;
    while (query.next())
        texts.append(query.value(0).toString());
    return texts;
}
} // namespace

TEST_F(ChatStoreTest, AnAppendWaitingForAnotherWriteReadsItsPositionAfterThatWrite)
{
    // A short busy timeout, so that the two waits below last a fraction of a second and not
    // several.
    start(true, 50ms);
    const Conversation conversation = chat(u"chat"_s, {said(u"question"_s)});
    store->save(conversation, ChatKind::Chat);
    HeldWrite held(side, conversation.id, 1);
    // The other write commits while the append waits for the lock, after two busy timeouts.
    int attempts = 0;
    // Each signal marks one more try for the lock, and the third one releases it. The store is the
    // receiver, so the connection ends with it at the next start(), before attempts and held go
    // out of scope.
    QObject::connect(&context(), &ModelContext::lockingForSave, store.get(), [&] {
        if (++attempts == 3)
            held.commit();
    });
    testsupport::LogCapture log;
    store->append(said(u"typed meanwhile"_s), conversation.id);
    EXPECT_EQ(attempts, 3);
    EXPECT_TRUE(log.matching(u"[ChatStore] save failed"_s).isEmpty());
    // Before the wait, 1 was the next position, but the other write took it. The append has to
    // work out its number once it has the lock and so lands on 2.
    EXPECT_EQ(positions(row(conversation.id)), (QList<qint64>{0, 1, 2}));
    start();
    EXPECT_EQ(storedTexts(side, conversation.id),
              (QStringList{u"question"_s, u"from the server"_s, u"typed meanwhile"_s}));
}

TEST_F(ChatStoreTest, ASaveTheStoreStaysLockedForIsKeptAndLandsOnceItIsFree)
{
    // Nothing frees the lock during the save in this test, so the store has to give up; the short
    // timeout makes that quick.
    start(true, 20ms);
    Conversation conversation = chat(u"chat"_s, {said(u"question"_s)});
    store->save(conversation, ChatKind::Chat);
    HeldWrite held(side, conversation.id, 1);
    testsupport::LogCapture log;
    conversation.messages.append(said(u"typed while it was locked"_s));
    store->save(conversation, ChatKind::Chat);
    // Not silently dropped: the window still shows it, the log says so, and it is saved once the
    // other write is done.
    EXPECT_FALSE(log.matching(u"[ChatStore] the change stays pending"_s).isEmpty());
    EXPECT_TRUE(context().hasChanges());
    held.commit();
    // No save is requested here. Running the event loop has to be enough for the store to try
    // again by itself once the lock is free.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !context().hasChanges(); }));
    start();
    EXPECT_EQ(storedTexts(side, conversation.id),
              (QStringList{u"question"_s, u"from the server"_s, u"typed while it was locked"_s}));
}
