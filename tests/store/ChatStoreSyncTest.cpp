/*
 * Runs the chat store's sync side against a real database file and media folder, from server
 * copies coming in to candidates and payloads going out. A typical test saves a conversation,
 * marks it as in step with the server, hands a server copy to applyRemote, and then checks the
 * rows through the store, through a second connection, or after start() has reopened everything.
 * Most expectations turn on two times: a chat whose updatedAt is later than its syncedAt has
 * something to send, and one where they are equal has nothing. Calls that change a row directly
 * need saveContext before the database shows them.
 */
#include "sync/ChatStoreSync.h"

#include "account/GoogleOAuth.h"
#include "core/Uuid.h"
#include "store/GeneratedImageStore.h"
#include "platform/UserDefaults.h"
#include "store/PersistenceController.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"
#include "sync/ChatSync.h"

#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/SignedIn.h"
#include "support/TestEnvironment.h"

#include "SideConnection.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ChatSyncFormat::milliseconds;

namespace {
// The store's sync side on a real database and media folder, through a store that reports its
// ordinary changes, so that anything the sync side reported would show.
class ChatStoreSyncTest : public ::testing::Test
{
protected:
    ChatStoreSyncTest() { start(); }

    // The store goes first because it holds a plain pointer to the persistence controller. The
    // side connection is closed here in the body, which runs before the members are destroyed, so
    // the database has no connection of this fixture left when the temporary home goes last.
    ~ChatStoreSyncTest() override
    {
        store.reset();
        persistence.reset();
        side.close();
    }

    void start()
    {
        // Also used in mid-test to reopen the same file, which proves that a result was stored and
        // not merely held in memory. Both old objects are released before new ones are made;
        // assigning straight over persistence would build the second controller while the first
        // still had the file open. Rows fetched earlier belong to the former store, so tests fetch
        // them again.
        store.reset();
        persistence.reset();
        persistence = std::make_unique<PersistenceController>(StoreConfiguration{path}, 20ms);
        store = std::make_unique<ChatStore>(nullptr, true, ChatStoreServices{persistence.get(), &auth, &sync});
    }

    QSqlDatabase other() { return side.database(); }
    void sql(const QString &statement) { side.sql(statement); }
    qint64 count(const QString &table) { return side.count(table); }

    std::shared_ptr<StoredConversation> row(const QUuid &id)
    {
        const auto rows = store->fetchConversations(id);
        // Gives null when no row has the id. Most helpers below dereference the result at once, so
        // a test that expects a missing chat must ask row() itself.
        return rows.isEmpty() ? nullptr : rows.constFirst();
    }

    static ChatMessage said(const QString &text, MessageRole role = MessageRole::User)
    {
        return ChatMessage(role, text);
    }

    // A plain chat stored here and last in step with the server at its change time.
    Conversation syncedChat(QList<ChatMessage> messages, const QString &title = u"Chat"_s)
    {
        Conversation conversation;
        conversation.title = title;
        conversation.messages = std::move(messages);
        store->save(conversation, ChatKind::Chat);
        const auto stored = row(conversation.id);
        // Equal times are what "in step" means here. If syncedAt were earlier, the chat would
        // count as changed and applyRemote would treat its turns as possibly unsent. The row must
        // exist first, so the save comes before the markers, and the markers need a save of their
        // own.
        stored->setSyncedAt(stored->updatedAt());
        stored->setSyncAccount(u"user-1"_s);
        store->saveContext();
        return conversation;
    }

    // The server's copy of a local conversation: its id, and these messages.
    SyncedChat serverCopy(const QUuid &id, QList<SyncedMessage> messages, qint64 updatedAt, const QString &title = u"Chat"_s)
    {
        // Giving the conversation's own id lets the store find the local row even if no server id
        // has been stored for it. The last field, left empty, says nothing of a deletion; tests
        // that need one set it afterwards.
        return SyncedChat{uuidText(id), title, u"web"_s, 1000, updatedAt, std::move(messages), std::nullopt};
    }

    // A local message as the server lists it, with another text.
    static SyncedMessage listed(const ChatMessage &message, const QString &text = {})
    {
        // A null text, which is the default, stands for the message's own content; an empty string
        // that isn't null would be passed on as an empty text. The time is 1, far older than the
        // local turn, and no model is named.
        return SyncedMessage{uuidText(message.id), rawValue(message.role), text.isNull() ? message.content : text, 1,
                             std::nullopt};
    }

    // Texts in the store's order, read through the store and so including changes that aren't
    // saved yet. The conversation must exist.
    QStringList contents(const QUuid &id)
    {
        QStringList texts;
        const auto messages = row(id)->orderedMessages();
        for (const auto &message : messages)
            texts.append(message->content());
        return texts;
    }

    QList<qint64> positions(const QUuid &id)
    {
        QList<qint64> list;
        const auto messages = row(id)->orderedMessages();
        for (const auto &message : messages)
            list.append(message->position());
        return list;
    }

    static void writeMedia(const QString &name)
    {
        QFile file(*GeneratedImageStore::folder() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes don't matter, as the tests only ask whether the file is there.
        file.write("media");
    }

    static bool mediaExists(const QString &name) { return QFile::exists(*GeneratedImageStore::folder() + u'/' + name); }

    static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

    // Members are built in the order they are declared and destroyed in reverse. The path needs
    // the home, the side connection needs the path, and sync refers to auth and defaults, so
    // moving a line here can hand a constructor something not yet built.
    testsupport::TempHome home;
    const QString path = home.file(u"Vantry.store"_s);
    SideConnection side{path, u"other"_s, false};
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
    GoogleOAuth auth{testsupport::signedIn()};
    ChatSync sync{auth, defaults, 0ms};
    std::unique_ptr<PersistenceController> persistence;
    std::unique_ptr<ChatStore> store;
};
} // namespace

TEST_F(ChatStoreSyncTest, AServerCopyOfTheSameTurnsRewritesTheRowsInPlace)
{
    const ChatMessage question = said(u"question"_s);
    const ChatMessage dropped = said(u"removed here"_s, MessageRole::Assistant);
    const ChatMessage answer = said(u"answer"_s, MessageRole::Assistant);
    const Conversation conversation = syncedChat({question, dropped, answer});
    store->remove({dropped.id}, conversation.id); // leaves positions 0 and 2
    // The remove's report is handled; the sync side must not make another.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !sync.hasPendingPush(conversation.id); }));
    const auto before = row(conversation.id)->orderedMessages();
    // Five seconds ahead of the clock, so that the server's copy is newer than the chat saved a
    // moment ago.
    const qint64 serverTime = now() + 5000;

    const auto applied = store->applyRemote(
        serverCopy(conversation.id, {listed(question, u"question, edited"_s), listed(answer, u"answer, edited"_s)}, serverTime),
        u"user-1"_s);

    EXPECT_EQ(applied, conversation.id);
    EXPECT_EQ(contents(conversation.id), (QStringList{u"question, edited"_s, u"answer, edited"_s}));
    // The removal left the positions 0 and 2, and applying the copy numbers the turns anew as 0
    // and 1.
    EXPECT_EQ(positions(conversation.id), (QList<qint64>{0, 1}));
    const auto after = row(conversation.id)->orderedMessages();
    ASSERT_EQ(after.size(), 2);
    // The same persistent ids before and after show that the rows were rewritten; deleting and
    // inserting them again would give the same texts and pass the checks above.
    EXPECT_EQ(after[0]->persistentID(), before[0]->persistentID());
    EXPECT_EQ(after[1]->persistentID(), before[1]->persistentID());
    // Counted over the second connection, so the result is in the database and not just in the
    // store's objects.
    EXPECT_EQ(count(u"stored_message"_s), 2);
    const auto stored = row(conversation.id);
    EXPECT_EQ(milliseconds(stored->updatedAt()), serverTime);
    EXPECT_EQ(stored->syncedAt(), stored->updatedAt());
    EXPECT_EQ(stored->syncID(), uuidText(conversation.id));
    EXPECT_EQ(stored->syncSource(), u"web"_s);
    EXPECT_EQ(stored->syncAccount(), u"user-1"_s);
    EXPECT_FALSE(store->syncCandidate(uuidText(conversation.id))->state.syncable);
    EXPECT_FALSE(sync.hasPendingPush(conversation.id));
}

TEST_F(ChatStoreSyncTest, NewServerMessagesBecomeRowsUnderTheirLocalUUID)
{
    const QString knownModel = rawValue(allCases<AIModel>().first());
    const QUuid upper = QUuid::createUuid();
    const QUuid lower = QUuid::createUuid();
    // The ids take three forms: the chat and the first message have ids that aren't UUIDs, the
    // second has one in the usual upper case, and the third has one in lower case. The last
    // message also has a role that the app itself doesn't use.
    const SyncedChat chat{u"server-chat-1"_s,
                          u"From the web"_s,
                          QString(),
                          1'700'000'000'000,
                          1'700'000'500'000,
                          {{u"msg-abcdefgh"_s, u"user"_s, u"hi"_s, 1'700'000'100'000, u"unknown-model"_s},
                           {uuidText(upper), u"assistant"_s, u"hello"_s, 1'700'000'200'000, knownModel},
                           {uuidText(lower).toLower(), u"robot"_s, u"beep"_s, 1'700'000'300'000, std::nullopt}},
                          std::nullopt};

    const auto applied = store->applyRemote(chat, u"user-1"_s);
    ASSERT_EQ(applied, ChatSyncFormat::localUUID(u"server-chat-1"_s));
    const auto stored = row(*applied);
    EXPECT_EQ(stored->kindRaw(), u"chat"_s);
    EXPECT_EQ(stored->title(), u"From the web"_s);
    // The title is kept as a name because the first message, "hi", wouldn't give it. A title that
    // matches the automatic one is stored without a custom title.
    EXPECT_EQ(stored->customTitle(), u"From the web"_s);
    EXPECT_EQ(milliseconds(stored->createdAt()), 1'700'000'000'000);
    EXPECT_EQ(stored->syncSource(), std::nullopt);

    struct Row {
        const char *name;
        QUuid id;
        std::optional<QString> syncID;
        QString role;
        std::optional<QString> slug;
        bool knownToCatalogue;
    };
    const Row rows[] = {
        {"not a UUID", ChatSyncFormat::localUUID(u"msg-abcdefgh"_s), u"msg-abcdefgh"_s, u"user"_s, u"unknown-model"_s, false},
        // Every row from the server is marked as known to it, under the server's form of its id.
        {"upper-case UUID", upper, uuidText(upper), u"assistant"_s, knownModel, true},
        // The role as it came.
        {"lower-case UUID", lower, uuidText(lower).toLower(), u"robot"_s, std::nullopt, false},
    };
    const auto messages = stored->orderedMessages();
    ASSERT_EQ(messages.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(messages[i]->id(), r.id);
        EXPECT_EQ(messages[i]->syncID(), r.syncID);
        EXPECT_EQ(messages[i]->roleRaw(), r.role);
        EXPECT_EQ(messages[i]->respondingModelSlug(), r.slug);
        // An unknown slug stays in the row as it came, while the snapshot shows no model for it.
        // Dropping it from the row would lose what the server sent.
        EXPECT_EQ(messages[i]->snapshot().respondingModel.has_value(), r.knownToCatalogue);
        EXPECT_EQ(milliseconds(messages[i]->createdAt()), chat.messages[i].at);
        EXPECT_EQ(messages[i]->position(), i);
    }
    // The same copy again finds every row by its key and changes nothing.
    store->applyRemote(chat, u"user-1"_s);
    EXPECT_EQ(count(u"stored_message"_s), 3);
    EXPECT_EQ(count(u"stored_conversation"_s), 1);
}

TEST_F(ChatStoreSyncTest, TurnsTheServerDroppedGoWithTheirMediaAndNotesKeepTheirPlace)
{
    writeMedia(u"dropped.png"_s);
    const ChatMessage first = said(u"first"_s);
    // Neither the note nor the picture turn is in the server's list, but isLocal marks the note as
    // something the server was never given. So the note stays and the picture turn, which had been
    // in step, counts as dropped.
    ChatMessage noteHere(MessageRole::Assistant, u"a note made here"_s);
    noteHere.isLocal = true;
    ChatMessage dropped(MessageRole::Assistant, u"a picture"_s);
    dropped.imageFilename = u"dropped.png"_s;
    const ChatMessage last = said(u"last"_s);
    const Conversation conversation = syncedChat({first, noteHere, dropped, last});

    const SyncedMessage fromElsewhere{u"other-device-1"_s, u"assistant"_s, u"written elsewhere"_s, 1, std::nullopt};
    store->applyRemote(serverCopy(conversation.id, {listed(first), fromElsewhere, listed(last)}, now() + 1000),
                       u"user-1"_s);

    // The note keeps its place behind "first", the turn from another device takes the place that
    // the server gave it before "last", and the four are numbered 0 to 3 without a gap.
    EXPECT_EQ(contents(conversation.id),
              (QStringList{u"first"_s, u"a note made here"_s, u"written elsewhere"_s, u"last"_s}));
    EXPECT_EQ(positions(conversation.id), (QList<qint64>{0, 1, 2, 3}));
    EXPECT_FALSE(mediaExists(u"dropped.png"_s));
    EXPECT_EQ(count(u"stored_message"_s), 4);
}

TEST_F(ChatStoreSyncTest, AFailedSaveKeepsTheRowsAndTheirMedia)
{
    writeMedia(u"picture.png"_s);
    ChatMessage picture(MessageRole::Assistant, u"a picture"_s);
    picture.imageFilename = u"picture.png"_s;
    const ChatMessage other = said(u"other"_s);
    const Conversation conversation = syncedChat({picture, other});
    const Conversation gone = syncedChat({said(u"gone"_s)}, u"Gone"_s);
    writeMedia(u"gone.png"_s);
    // Set on the stored row directly, so the image belongs to the message that the server's
    // deletion will take away.
    row(gone.id)->orderedMessages().constFirst()->setImageFilename(u"gone.png"_s);
    store->saveContext();
    // Makes SQLite refuse deletions of messages with a known error text. A trigger is part of the
    // database itself, so it works on the store's connection although the side connection created
    // it.
    sql(u"CREATE TRIGGER refuse BEFORE DELETE ON stored_message BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s);

    testsupport::LogCapture log;
    store->applyRemote(serverCopy(conversation.id, {listed(other)}, now() + 1000), u"user-1"_s);
    SyncedChat deletion = serverCopy(gone.id, {}, now() + 1000);
    deletion.deleted = true;
    EXPECT_EQ(store->applyRemote(deletion, u"user-1"_s), std::nullopt);
    // One line for each of the two applied copies: the first wanted to drop the picture turn, the
    // second the whole chat.
    EXPECT_EQ(log.matching(u"[ChatStore] save failed: disk full"_s).size(), 2);
    EXPECT_TRUE(mediaExists(u"picture.png"_s));
    EXPECT_TRUE(mediaExists(u"gone.png"_s));
    // Nothing left the database: picture, other and gone are still three messages in two
    // conversations. The files must stay too, or the rows on disk would name media that no longer
    // exists.
    EXPECT_EQ(count(u"stored_message"_s), 3);
    EXPECT_EQ(count(u"stored_conversation"_s), 2);

    // Once the changes reach the database, the files follow.
    sql(u"DROP TRIGGER refuse"_s);
    // The refused changes are still waiting in the context, so one later save carries out both.
    // That leaves the message "other" in one conversation, and only now do the two files go.
    ASSERT_TRUE(store->saveContext());
    EXPECT_EQ(count(u"stored_message"_s), 1);
    EXPECT_EQ(count(u"stored_conversation"_s), 1);
    EXPECT_FALSE(mediaExists(u"picture.png"_s));
    EXPECT_FALSE(mediaExists(u"gone.png"_s));
}

TEST_F(ChatStoreSyncTest, ServerDeletionsRemoveTheChatWithItsMedia)
{
    writeMedia(u"photo.jpg"_s);
    ChatMessage photo = said(u"look"_s);
    photo.attachments = {u"photo.jpg"_s};
    const Conversation conversation = syncedChat({photo});
    row(conversation.id)->setSyncID(u"server-chat-7"_s);
    store->saveContext();

    // A deletion for a chat that isn't here must not create anything on the way to removing it.
    SyncedChat unknown{u"never-here-1"_s, {}, {}, 1, 1, {}, true};
    EXPECT_EQ(store->applyRemote(unknown, u"user-1"_s), std::nullopt);
    EXPECT_EQ(count(u"stored_conversation"_s), 1);
    // A live chat deleted here whose server delete still waits is not made anew.
    SyncedChat deletedHere{u"never-here-2"_s, u"Back?"_s, {}, 1, 1, {{u"never-here-2-m"_s, u"user"_s, u"hi"_s, 1, {}}}, {}};
    // The third argument lists server ids whose deletion is still waiting to go up. Without it
    // this live copy would bring the chat back.
    EXPECT_EQ(store->applyRemote(deletedHere, u"user-1"_s, {u"never-here-2"_s}), std::nullopt);
    EXPECT_EQ(count(u"stored_conversation"_s), 1);

    // The deletion carries the time 1, far older than the chat here, and removes it all the same.
    // It finds the row by the server id set above and not by the conversation's UUID.
    SyncedChat deleted{u"server-chat-7"_s, {}, {}, 1, 1, {}, true};
    EXPECT_EQ(store->applyRemote(deleted, u"user-1"_s), std::nullopt);
    EXPECT_EQ(count(u"stored_conversation"_s), 0);
    EXPECT_EQ(count(u"stored_message"_s), 0);
    EXPECT_FALSE(mediaExists(u"photo.jpg"_s));
    // No server delete is recorded for it.
    EXPECT_TRUE(sync.pendingDeletes(u"user-1"_s).isEmpty());
}

// Tells an automatic title, which the store can work out from the first message, from a name that
// somebody gave. Only the second kind is stored as a custom title. If the chat has a name here and
// the server still sends the automatic title, the local name stays and the chat is marked as
// changed so that it goes up.
TEST_F(ChatStoreSyncTest, ServerTitlesAndNamesGivenHere)
{
    struct Row {
        const char *name;
        std::optional<QString> localName;
        QString firstMessage;
        QString serverTitle;
        std::optional<QString> customTitle;
        QString title;
        bool leftChanged;
    };
    // Fifty characters are too long for an automatic title: the first 44 stay and an ellipsis
    // follows. The server's title in that form must be recognised as automatic and not stored as a
    // name. In the row before, " Plan\na trip " becomes "Plan a trip": the ends are trimmed and
    // the line break turns into a space.
    const QString fifty(50, u'q');
    const Row rows[] = {
        {"automatic title", std::nullopt, u" Plan\na trip "_s, u"Plan a trip"_s, std::nullopt, u"Plan a trip"_s, false},
        {"automatic title of 50 characters", std::nullopt, fifty, QString(44, u'q') + u"…"_s, std::nullopt,
         QString(44, u'q') + u"…"_s, false},
        {"a name from the server", std::nullopt, u"Plan a trip"_s, u"Trip ideas"_s, u"Trip ideas"_s, u"Trip ideas"_s, false},
        {"a name here survives an automatic title", u"Mine"_s, u"Plan a trip"_s, u"Plan a trip"_s, u"Mine"_s, u"Mine"_s,
         true},
        {"the server's own name wins", u"Mine"_s, u"Plan a trip"_s, u"Theirs"_s, u"Theirs"_s, u"Theirs"_s, false},
        {"the server has the name already", u"Mine"_s, u"Plan a trip"_s, u"Mine"_s, u"Mine"_s, u"Mine"_s, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const ChatMessage first = said(r.firstMessage);
        Conversation conversation = syncedChat({first}, r.localName.value_or(u"New Chat"_s));
        // The chat is first stored as in step and then saved with its name, so the name is a
        // change made after the sync.
        if (r.localName) {
            conversation.customTitle = r.localName;
            conversation.title = *r.localName;
            store->save(conversation, ChatKind::Chat);
        }
        const qint64 serverTime = now() + 1000;
        store->applyRemote(serverCopy(conversation.id, {listed(first)}, serverTime, r.serverTitle), u"user-1"_s);
        const auto stored = row(conversation.id);
        EXPECT_EQ(stored->customTitle(), r.customTitle);
        EXPECT_EQ(stored->title(), r.title);
        EXPECT_EQ(milliseconds(*stored->syncedAt()), serverTime);
        // One millisecond past the server's time is enough to make the chat count as changed,
        // while syncedAt records the server's time exactly.
        EXPECT_EQ(milliseconds(stored->updatedAt()), serverTime + (r.leftChanged ? 1 : 0));
        const auto candidate = store->syncCandidate(uuidText(conversation.id));
        EXPECT_EQ(candidate->state.syncable, r.leftChanged);
        if (r.leftChanged) {
            EXPECT_EQ(store->syncPayload(conversation.id, u"mac"_s)->title, r.title);
        }
    }
}

TEST_F(ChatStoreSyncTest, SeveralServerChatsGoInOneSaveAndABusyOneStaysAsItIs)
{
    writeMedia(u"old.png"_s);
    ChatMessage pictured = said(u"see"_s);
    pictured.imageFilename = u"old.png"_s;
    const Conversation goes = syncedChat({pictured});
    const Conversation busy = syncedChat({said(u"typed here"_s)});
    const Conversation gone = syncedChat({said(u"deleted during its download"_s)});
    store->deleteConversation(gone.id);
    // Each entry pairs a server copy with the conversation its download was meant for, or with
    // nothing if the chat is new here. That id is how the store tells a chat deleted during the
    // download, which must stay deleted, from one it has never seen.
    const ChatStore::RemoteChat chats[] = {
        {{u"batch-new-1"_s, u"One"_s, u"web"_s, 1, 5, {{u"batch-new-1-m"_s, u"user"_s, u"first"_s, 1, {}}}, {}}, {}},
        {serverCopy(busy.id, {{u"server-turn-1"_s, u"assistant"_s, u"from there"_s, 2, {}}}, 9), busy.id},
        {{uuidText(goes.id), {}, {}, 1, 9, {}, true}, goes.id},
        {serverCopy(gone.id, {{u"server-turn-2"_s, u"assistant"_s, u"made anew?"_s, 2, {}}}, 9), gone.id},
        {{u"batch-new-2"_s, u"Two"_s, u"web"_s, 1, 6, {{u"batch-new-2-m"_s, u"user"_s, u"second"_s, 1, {}}}, {}}, {}},
    };
    // The spy must be in place before the call, since it records only signals sent after it was
    // made.
    QSignalSpy saves(&store->context(), &ModelContext::didSave);
    // The callback names the busy conversation; its copy is passed over and reported as busy, so
    // that the caller can tell this from a deletion or a chat that is gone. The outcomes keep the
    // order of the input, which the indexes below rely on.
    const auto outcomes = store->applyRemote(QList<ChatStore::RemoteChat>(std::begin(chats), std::end(chats)),
                                             u"user-1"_s, {}, [&](const QUuid &id) { return id == busy.id; });
    // The picture of the deleted chat goes only once the save is on disk.
    EXPECT_TRUE(mediaExists(u"old.png"_s));
    ASSERT_TRUE(testsupport::waitUntil([&saves] { return !saves.isEmpty(); }));
    // Five entries lead to one save and not to one for each chat.
    EXPECT_EQ(saves.size(), 1);
    ASSERT_EQ(outcomes.size(), 5);
    EXPECT_EQ(outcomes[0].id, ChatSyncFormat::localUUID(u"batch-new-1"_s));
    EXPECT_FALSE(outcomes[0].busy);
    EXPECT_EQ(outcomes[1].id, std::nullopt);
    EXPECT_TRUE(outcomes[1].busy);
    EXPECT_EQ(outcomes[2].id, std::nullopt);
    EXPECT_FALSE(outcomes[2].busy);
    // The conversation its download was for is gone: it is not made anew.
    EXPECT_EQ(outcomes[3].id, std::nullopt);
    EXPECT_TRUE(outcomes[3].gone);
    EXPECT_FALSE(outcomes[2].gone);
    EXPECT_EQ(outcomes[4].id, ChatSyncFormat::localUUID(u"batch-new-2"_s));

    // All of it reached the database, the deleted chat's picture went, and the busy chat was not
    // touched.
    EXPECT_EQ(count(u"stored_conversation"_s), 3);
    EXPECT_FALSE(mediaExists(u"old.png"_s));
    EXPECT_EQ(contents(busy.id), QStringList{u"typed here"_s});
    // Reopening shows that the batch reached the file, because the rows below are read from the
    // database afresh.
    start();
    EXPECT_EQ(contents(ChatSyncFormat::localUUID(u"batch-new-1"_s)), QStringList{u"first"_s});
    EXPECT_EQ(contents(ChatSyncFormat::localUUID(u"batch-new-2"_s)), QStringList{u"second"_s});
    EXPECT_FALSE(row(goes.id));
}

TEST_F(ChatStoreSyncTest, ModelsAndRepeatedKeys)
{
    ChatMessage answer = said(u"answer"_s, MessageRole::Assistant);
    answer.respondingModel = allCases<AIModel>().first();
    const ChatMessage twin = said(u"twin"_s);
    const ChatMessage twin2 = said(u"twin again"_s);
    const Conversation conversation = syncedChat({answer, twin, twin2});
    // Gives the two twins one server key and leaves the answer without it, so a single server
    // message matches two rows at once.
    for (const auto &message : row(conversation.id)->orderedMessages()) {
        if (message->id() != answer.id)
            message->setSyncID(u"shared-key"_s);
    }
    store->saveContext();

    const SyncedMessage shared{u"shared-key"_s, u"user"_s, u"one of them"_s, 1, std::nullopt};
    // The answer comes back with a new text but no model, which mustn't wipe the model stored
    // here.
    store->applyRemote(serverCopy(conversation.id, {listed(answer, u"answer, edited"_s), shared}, now() + 1000),
                       u"user-1"_s);
    const auto messages = row(conversation.id)->orderedMessages();
    ASSERT_EQ(messages.size(), 2);
    // A server message naming no model leaves the stored one.
    EXPECT_EQ(messages[0]->respondingModelSlug(), rawValue(*answer.respondingModel));
    // Of two rows with one key, the first is reused and the other goes.
    EXPECT_EQ(messages[1]->id(), twin.id);
    EXPECT_EQ(messages[1]->content(), u"one of them"_s);
}

TEST_F(ChatStoreSyncTest, AServerMessageIsTheRowOfItsIdWhateverItsKind)
{
    struct Row {
        const char *name;
        QString role;
        QString text;
    };
    const Row rows[] = {
        {"blank assistant text", u"assistant"_s, u""_s},
        {"role system", u"system"_s, u"Be brief."_s},
        {"role robot", u"robot"_s, u"beep"_s},
        {"plain", u"assistant"_s, u"An answer."_s},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // A server id of its own for each row, since the chats of earlier rows stay in the store.
        const QString chatID = u"kinds-"_s + QString::fromLatin1(r.name).replace(u' ', u'-');
        SyncedChat chat{chatID, u"Kinds"_s, u"web"_s, 1000, 2000,
                        {{chatID + u"-q"_s, u"user"_s, u"A question"_s, 1000, std::nullopt},
                         {chatID + u"-a"_s, r.role, r.text, 1001, std::nullopt}},
                        std::nullopt};
        // The local ids are derived from the server's, so the test can work them out beforehand,
        // and applying the copy again must lead to the same rows.
        const QList<QUuid> expected{ChatSyncFormat::localUUID(chatID + u"-q"_s),
                                    ChatSyncFormat::localUUID(chatID + u"-a"_s)};
        const QUuid id = ChatSyncFormat::localUUID(chatID);
        const auto ids = [&] {
            QList<QUuid> list;
            const auto messages = row(id)->orderedMessages();
            for (const auto &message : messages)
                list.append(message->id());
            return list;
        };
        // The first pass creates the two rows and the next three must find them again. The update
        // time rises from 2001 to 2004, so each pass is a newer copy and not a mere repeat.
        for (int time = 1; time <= 4; ++time) {
            SCOPED_TRACE(time);
            chat.updatedAt = 2000 + time;
            ASSERT_EQ(store->applyRemote(chat, u"user-1"_s), id);
            EXPECT_EQ(ids(), expected);
            // Asks the database itself how many messages hang on this server id. A duplicate that
            // the store hid when listing would still be counted here.
            QSqlQuery query(other());
            query.prepare(u"SELECT count(*) FROM stored_message m JOIN stored_conversation c ON m.conversation = c.pk"
                          u" WHERE c.sync_id = ?"_s);
            query.addBindValue(chatID);
            ASSERT_TRUE(query.exec() && query.next());
            EXPECT_EQ(query.value(0).toInt(), 2);
        }
        start();
        EXPECT_EQ(ids(), expected);
    }
}

TEST_F(ChatStoreSyncTest, CandidatesListEveryConversationOnceWithItsStanding)
{
    struct Row {
        const char *name;
        std::optional<ChatKind> kind;
        bool localNote;
        bool synced;
        bool syncable;
    };
    // What may go up depends on kind and standing. A chat without a kind is treated like an
    // ordinary chat unless it has a local note. The other kinds are listed as well, marked as not
    // syncable, so the list covers every conversation made here.
    const Row rows[] = {
        {"changed chat", ChatKind::Chat, false, false, true},
        {"chat in step", ChatKind::Chat, false, true, false},
        {"code", ChatKind::Code, false, false, false},
        {"voduzo", ChatKind::Voduzo, false, false, false},
        {"photo", ChatKind::Photo, false, false, false},
        {"video", ChatKind::Video, false, false, false},
        {"no kind", std::nullopt, false, false, true},
        {"no kind, with a local note", std::nullopt, true, false, false},
    };
    QHash<QUuid, const Row *> made;
    for (const Row &r : rows) {
        ChatMessage message = said(u"hi"_s);
        message.isLocal = r.localNote;
        Conversation conversation;
        conversation.messages = {message};
        store->save(conversation, r.kind);
        if (r.synced) {
            // Equal times put the chat in step. The account is left alone here, yet each candidate
            // below reports user-1.
            row(conversation.id)->setSyncedAt(row(conversation.id)->updatedAt());
            store->saveContext();
        }
        // The hash keeps pointers into the local array of rows, which therefore has to outlive it
        // and stay where it is.
        made.insert(conversation.id, &r);
    }
    // A second row of one id is listed once.
    auto twin = std::make_shared<StoredConversation>(made.keys().first(), u"twin"_s, QDateTime::currentDateTimeUtc(),
                                                     QDateTime::currentDateTimeUtc());
    store->context().insert(twin);
    store->saveContext();

    const auto candidates = store->syncCandidates();
    // One candidate for each row of the table, although the database now holds one conversation
    // more.
    ASSERT_EQ(candidates.size(), qsizetype(std::size(rows)));
    for (const auto &candidate : candidates) {
        const Row &r = *made.value(candidate.id);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(candidate.syncID, uuidText(candidate.id));
        EXPECT_EQ(candidate.state.syncable, r.syncable);
        EXPECT_EQ(candidate.state.account, u"user-1"_s);
        EXPECT_EQ(candidate.state.syncedAt.has_value(), r.synced);
    }

    // The push's list: the same, less those in step with the server, whether the database
    // picks them or, with a change not saved yet, the objects in memory.
    const auto changedOf = [](QList<ChatStore::SyncCandidate> list) {
        list.removeIf([](const ChatStore::SyncCandidate &c) {
            return c.state.syncedAt && *c.state.syncedAt >= c.state.updatedAt;
        });
        return list;
    };
    const Row *inStep = &rows[1];
    const auto inStepListed = [&made, inStep](const QList<ChatStore::SyncCandidate> &list) {
        return std::any_of(list.begin(), list.end(),
                           [&made, inStep](const ChatStore::SyncCandidate &c) { return made.value(c.id) == inStep; });
    };
    EXPECT_EQ(store->changedSyncCandidates(), changedOf(candidates));
    EXPECT_FALSE(inStepListed(store->changedSyncCandidates()));
    for (const auto &candidate : candidates) {
        // Moves the chat one millisecond past its syncedAt without saving. The database still has
        // the old time at this point, so a list taken from it alone would miss the change.
        if (candidate.state.syncedAt)
            row(candidate.id)->setUpdatedAt(row(candidate.id)->updatedAt().addMSecs(1));
    }
    EXPECT_EQ(store->changedSyncCandidates(), changedOf(store->syncCandidates()));
    EXPECT_TRUE(inStepListed(store->changedSyncCandidates()));
}

TEST_F(ChatStoreSyncTest, ServerIdsFindTheirConversationAndPayloadsUseTheStoredValues)
{
    const Conversation byID = syncedChat({said(u"a"_s)}, u"Stored title"_s);
    // Gives the first chat a server id unlike its UUID and leaves the second without one, so that
    // the lookups below have to use both ways.
    row(byID.id)->setSyncID(u"server-chat-2"_s);
    row(byID.id)->setCustomTitle(u"Shown name"_s);
    row(byID.id)->setSyncSource(u"ios"_s);
    row(byID.id)->setUpdatedAt(row(byID.id)->updatedAt().addMSecs(5));
    store->saveContext();
    const Conversation byUUID = syncedChat({said(u"b"_s)});

    EXPECT_EQ(store->syncCandidate(u"server-chat-2"_s)->id, byID.id);
    EXPECT_EQ(store->syncCandidate(u"server-chat-2"_s)->syncID, u"server-chat-2"_s);
    // A chat without a stored server id is found by its UUID, whatever the letter case.
    EXPECT_EQ(store->syncCandidate(uuidText(byUUID.id).toLower())->id, byUUID.id);
    EXPECT_EQ(store->syncCandidate(u"server-chat-3"_s), std::nullopt);

    const auto payload = store->syncPayload(byID.id, u"mac"_s);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->id, u"server-chat-2"_s);
    // The payload takes the stored title and not the custom one; the two differ here only because
    // the test set the custom title on the row.
    EXPECT_EQ(payload->title, u"Stored title"_s);
    // A source stored earlier wins over the one passed in. The second chat has none stored, so
    // there the argument "mac" is used.
    EXPECT_EQ(payload->source, u"ios"_s);
    EXPECT_EQ(payload->updatedAt, milliseconds(row(byID.id)->updatedAt()));
    EXPECT_EQ(payload->messages.size(), 1);
    EXPECT_EQ(payload->messages[0].id, uuidText(byID.messages[0].id));
    EXPECT_EQ(store->syncPayload(byUUID.id, u"mac"_s)->source, u"mac"_s);

    Conversation code;
    code.messages = {said(u"c"_s)};
    store->save(code, ChatKind::Code);
    // No payload is built for a chat of another kind or for an id that isn't here, so a caller
    // must check the result before using it.
    EXPECT_EQ(store->syncPayload(code.id, u"mac"_s), std::nullopt);
    EXPECT_EQ(store->syncPayload(QUuid::createUuid(), u"mac"_s), std::nullopt);
}

TEST_F(ChatStoreSyncTest, AppliedCopiesLeaveOtherKindsAndAccountsAlone)
{
    Conversation code;
    code.messages = {said(u"code here"_s)};
    store->save(code, ChatKind::Code);
    // The code conversation takes the very id that the server's chat will use, so the lookup finds
    // it and the refusal has to come from its kind.
    row(code.id)->setSyncID(u"server-chat-9"_s);
    const Conversation others = syncedChat({said(u"theirs"_s)});
    row(others.id)->setSyncAccount(u"user-2"_s);
    store->saveContext();

    testsupport::LogCapture log;
    // A live copy and a deletion must both be refused. The copies are dated a second ahead, so age
    // can't be the reason for leaving the rows alone. Two passes give two log lines for each of
    // the two conversations.
    for (const bool deleted : {false, true}) {
        SyncedChat overCode{u"server-chat-9"_s, u"T"_s, {}, 1, now() + 1000, {{u"m-abcdefgh"_s, u"user"_s, u"x"_s, 1, {}}}, deleted};
        SyncedChat overOthers = serverCopy(others.id, {}, now() + 1000);
        overOthers.deleted = deleted;
        EXPECT_EQ(store->applyRemote(overCode, u"user-1"_s), std::nullopt);
        EXPECT_EQ(store->applyRemote(overOthers, u"user-1"_s), std::nullopt);
    }
    EXPECT_EQ(log.matching(u"[ChatStore] left the server's chat server-chat-9 alone: here it is a code chat"_s).size(), 2);
    EXPECT_EQ(log.matching(u"alone: here it is another account's"_s).size(), 2);
    EXPECT_EQ(contents(code.id), QStringList{u"code here"_s});
    EXPECT_EQ(contents(others.id), QStringList{u"theirs"_s});
    EXPECT_EQ(row(code.id)->syncedAt(), std::nullopt);
}

TEST_F(ChatStoreSyncTest, TurnsTheServerCannotHaveHadStay)
{
    // A turn added here after the last sync, while another device changed the chat.
    const ChatMessage first = said(u"first"_s);
    const Conversation conversation = syncedChat({first});
    const ChatMessage added = said(u"added here"_s, MessageRole::Assistant);
    // Appended after the chat was put in step, so the server may not know this turn yet. Its
    // absence from the server's list therefore doesn't mean that it was dropped.
    store->append(added, conversation.id);
    const SyncedMessage elsewhere{u"other-device-2"_s, u"user"_s, u"from elsewhere"_s, 1, std::nullopt};
    // Ten seconds past the local change, so the server's copy is the newer one as a whole and the
    // added turn still has to survive it.
    const qint64 serverTime = milliseconds(row(conversation.id)->updatedAt()) + 10'000;
    store->applyRemote(serverCopy(conversation.id, {listed(first), elsewhere}, serverTime), u"user-1"_s);
    EXPECT_EQ(contents(conversation.id), (QStringList{u"first"_s, u"added here"_s, u"from elsewhere"_s}));
    // It stays newer than the server's copy, so the push sends it, and a second copy keeps it.
    EXPECT_EQ(milliseconds(*row(conversation.id)->syncedAt()), serverTime);
    EXPECT_EQ(milliseconds(row(conversation.id)->updatedAt()), serverTime + 1);
    EXPECT_TRUE(store->syncCandidate(uuidText(conversation.id))->state.syncable);
    EXPECT_EQ(store->syncPayload(conversation.id, u"mac"_s)->messages.size(), 3);
    store->applyRemote(serverCopy(conversation.id, {listed(first), elsewhere}, serverTime + 5), u"user-1"_s);
    EXPECT_EQ(contents(conversation.id).size(), 3);

    // The oldest turns that this device's own upload leaves out for the caps.
    QList<ChatMessage> many;
    // Of these 2003 turns the server lists the newest 2000, from number 3 on. Turns 0 to 2 are
    // missing from its copy and had been in step, yet they stay, because a full copy says nothing
    // about turns older than those it holds.
    for (int i = 0; i < 2003; ++i)
        many.append(said(u"turn %1"_s.arg(i)));
    const Conversation large = syncedChat(many);
    QList<SyncedMessage> newest;
    for (int i = 3; i < 2003; ++i)
        newest.append(listed(many[i]));
    store->applyRemote(serverCopy(large.id, newest, now() + 1000), u"user-1"_s);
    const QStringList texts = contents(large.id);
    ASSERT_EQ(texts.size(), 2003);
    EXPECT_EQ(texts.first(), u"turn 0"_s);
    EXPECT_EQ(texts.last(), u"turn 2002"_s);
}

TEST_F(ChatStoreSyncTest, ALocalChangeLandsAfterAServerCopyFromAClockAhead)
{
    // 3,600,000 milliseconds are one hour. The chat then carries times that the local clock won't
    // reach during the test.
    const qint64 anHourAhead = now() + 3'600'000;
    const SyncedChat copy{u"server-chat-5"_s, u"Ahead"_s, u"web"_s, anHourAhead, anHourAhead,
                          {{u"ahead-msg-1"_s, u"user"_s, u"from the future"_s, anHourAhead, std::nullopt}}, std::nullopt};
    const QUuid id = *store->applyRemote(copy, u"user-1"_s);

    store->append(said(u"typed here"_s, MessageRole::Assistant), id);
    const auto stored = row(id);
    const auto appended = stored->orderedMessages().last();
    // A plain reading of the clock would date this turn an hour before the message it follows, and
    // the chat would look unchanged since the sync. Its time has to come after the server's.
    EXPECT_GT(milliseconds(appended->createdAt()), anHourAhead);
    EXPECT_GT(stored->updatedAt(), *stored->syncedAt());
    const auto payload = store->syncPayload(id, u"mac"_s);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->messages.last().text, u"typed here"_s);

    // The same copy arrives again without the new turn, which must be kept because it was added
    // after the sync.
    store->applyRemote(copy, u"user-1"_s);
    EXPECT_EQ(contents(id), (QStringList{u"from the future"_s, u"typed here"_s}));

    // Removing a message is a change after the sync too.
    store->applyRemote(payload.value(), u"user-1"_s);
    ASSERT_EQ(row(id)->updatedAt(), *row(id)->syncedAt());
    store->remove({appended->id()}, id);
    // The local clock is still about an hour behind, so the removal can't simply use the present
    // time either.
    EXPECT_GT(row(id)->updatedAt(), *row(id)->syncedAt());
}

TEST_F(ChatStoreSyncTest, MovingAheadAndClearingMarkers)
{
    const Conversation mine = syncedChat({said(u"a"_s)});
    const Conversation theirs = syncedChat({said(u"b"_s)});
    row(mine.id)->setSyncID(u"server-chat-4"_s);
    row(theirs.id)->setSyncAccount(u"user-2"_s);
    store->saveContext();
    const qint64 local = milliseconds(row(mine.id)->updatedAt());

    // The new time is one millisecond past the later of the chat's own time and the one given. A
    // time a minute back gives local + 1; a time a minute ahead gives local + 60,001. So the call
    // doesn't move a chat back.
    store->moveAhead(mine.id, local - 60'000);
    EXPECT_EQ(milliseconds(row(mine.id)->updatedAt()), local + 1);
    store->moveAhead(mine.id, local + 60'000);
    EXPECT_EQ(milliseconds(row(mine.id)->updatedAt()), local + 60'001);

    // Clears the sync time and nothing else: the account and the server id remain, so the chat
    // still belongs to the same server copy. The chat of user-2 keeps its sync time.
    store->clearSyncMarkers(u"user-1"_s);
    EXPECT_EQ(row(mine.id)->syncedAt(), std::nullopt);
    EXPECT_EQ(row(mine.id)->syncAccount(), u"user-1"_s);
    EXPECT_EQ(row(mine.id)->syncID(), u"server-chat-4"_s);
    EXPECT_TRUE(row(theirs.id)->syncedAt().has_value());
}

TEST_F(ChatStoreSyncTest, TheServerIdIndexIsMadeAtEveryOpenWithoutANewVersion)
{
    // Reads the schema over the side connection. The result is 1 or 0 for the index being there or
    // not, and -1 if the query gave no row, so a failed query can't pass for a missing index.
    const auto indexes = [this] {
        QSqlQuery query(other());
        query.exec(u"SELECT count(*) FROM sqlite_master WHERE name = 'stored_conversation_by_sync_id'"_s);
        return query.next() ? query.value(0).toInt() : -1;
    };
    const auto version = [this] {
        QSqlQuery query(other());
        query.exec(u"PRAGMA user_version"_s);
        return query.next() ? query.value(0).toInt() : -1;
    };
    EXPECT_EQ(indexes(), 1);
    const int before = version();
    sql(u"DROP INDEX stored_conversation_by_sync_id"_s);
    ASSERT_EQ(indexes(), 0);
    // Opening the database is what brings the index back. The version stays the same, so this
    // can't depend on a migration step that runs when the version changes.
    start();
    EXPECT_EQ(indexes(), 1);
    EXPECT_EQ(version(), before);
}

namespace {
// A stored chat as the tests compare it: every field the server's copy sets or the store keeps.
struct StoredTurn {
    QUuid id;
    // The server's form of the id, empty if the row has none; uploads then use the local id.
    std::optional<QString> syncID;
    QString role;
    QString text;
    qint64 position = 0;
    qint64 at = 0;
    // The defaulted comparison takes in each field, so one added later is compared without further
    // work.
    bool operator==(const StoredTurn &) const = default;
};

// GoogleTest finds this function through the type's namespace and uses it in failure messages
// instead of printing raw bytes. A dash stands for a missing server id.
void PrintTo(const StoredTurn &turn, std::ostream *out)
{
    *out << turn.role.toStdString() << " " << turn.text.toStdString() << " @" << turn.position << " "
         << turn.syncID.value_or(u"-"_s).toStdString();
}

struct StoredChat {
    QString title;
    std::optional<QString> customTitle;
    qint64 updatedAt = 0;
    // In milliseconds like updatedAt, and empty for a chat that was never synced.
    std::optional<qint64> syncedAt;
    QList<StoredTurn> turns;
    bool operator==(const StoredChat &) const = default;
};

SyncedMessage serverMessage(const QString &id, const QString &role, const QString &text, qint64 at = 1000)
{
    return SyncedMessage{id, role, text, at, std::nullopt};
}
} // namespace

// Adds value copies of a stored chat to the fixture above, so a test can compare a chat before and
// after a step, even across start(), without holding on to live rows.
class ChatStoreApplyTest : public ChatStoreSyncTest
{
protected:
    StoredChat snapshot(const QUuid &id)
    {
        StoredChat chat;
        const auto stored = row(id);
        // A missing conversation gives an empty chat, not a crash, so a later comparison fails
        // with a readable message.
        if (!stored)
            return chat;
        chat.title = stored->title();
        chat.customTitle = stored->customTitle();
        chat.updatedAt = milliseconds(stored->updatedAt());
        if (const auto synced = stored->syncedAt())
            chat.syncedAt = milliseconds(*synced);
        for (const auto &turn : stored->orderedMessages()) {
            chat.turns.append({turn->id(), turn->syncID(), turn->roleRaw(), turn->content(), turn->position(),
                               milliseconds(turn->createdAt())});
        }
        return chat;
    }

    static QStringList texts(const StoredChat &chat)
    {
        QStringList list;
        for (const StoredTurn &turn : chat.turns)
            list.append(turn.text);
        return list;
    }

    // Appends a turn here, as the window would, so that the chat goes up; the upload form.
    std::optional<SyncedChat> changedHereAndSent(const QUuid &id)
    {
        // The turn has to be appended before the payload is built, both to be part of it and to
        // make the chat newer than its last sync.
        store->append(said(u"asked here"_s), id);
        return store->syncPayload(id, u"mac"_s);
    }
};

// Applying a copy twice must change nothing the second time, nor may reopening the store. Each
// listing is applied, compared with itself after a second pass and a reopening, and then sent up
// again with one new turn, which shows that no turn was lost, doubled or altered on the round
// trip.
TEST_F(ChatStoreApplyTest, EachServerListingAppliedTwiceLeavesTheSameChat)
{
    const QString upper = uuidText(QUuid::createUuid());
    struct Row {
        const char *name;
        QString title;
        QList<SyncedMessage> messages;
        // What the stored chat shows: its title, and its turns' roles and texts in order.
        QString shownTitle;
        QStringList roles;
        QStringList texts;
    };
    // Ids are compared exactly: the same id twice is one turn that keeps its first text, but one
    // UUID in upper and in lower case makes two turns. Titles that are blank or just the
    // placeholder give way to one taken from the first message, so "New Chat" over "Hi" is shown
    // as "Hi".
    const Row rows[] = {
        {"plain",
         u"Trip"_s,
         {serverMessage(u"plain-q1-id"_s, u"user"_s, u"Plan a trip"_s), serverMessage(u"plain-a1-id"_s, u"assistant"_s, u"Sure"_s)},
         u"Trip"_s,
         {u"user"_s, u"assistant"_s},
         {u"Plan a trip"_s, u"Sure"_s}},
        {"an id listed twice is one row at its first place",
         u"Twice"_s,
         {serverMessage(u"twice-q1-id"_s, u"user"_s, u"first"_s), serverMessage(u"twice-a1-id"_s, u"assistant"_s, u"answer"_s),
          serverMessage(u"twice-q1-id"_s, u"user"_s, u"second text"_s)},
         u"Twice"_s,
         {u"user"_s, u"assistant"_s},
         {u"first"_s, u"answer"_s}},
        {"ids in two letter cases are two turns",
         u"Cases"_s,
         {serverMessage(upper, u"user"_s, u"upper"_s), serverMessage(upper.toLower(), u"assistant"_s, u"lower"_s)},
         u"Cases"_s,
         {u"user"_s, u"assistant"_s},
         {u"upper"_s, u"lower"_s}},
        {"roles as they came",
         u"Roles"_s,
         {serverMessage(u"roles-s-id"_s, u"system"_s, u"Be brief."_s), serverMessage(u"roles-q-id"_s, u"user"_s, u"Weather?"_s),
          serverMessage(u"roles-t-id"_s, u"tool"_s, u"{\"sun\":true}"_s),
          serverMessage(u"roles-a-id"_s, u"assistant"_s, u"Sunny."_s)},
         u"Roles"_s,
         {u"system"_s, u"user"_s, u"tool"_s, u"assistant"_s},
         {u"Be brief."_s, u"Weather?"_s, u"{\"sun\":true}"_s, u"Sunny."_s}},
        {"a blank turn",
         u"Blank"_s,
         {serverMessage(u"blank-q-id"_s, u"user"_s, u"Draw"_s), serverMessage(u"blank-a-id"_s, u"assistant"_s, u" \n"_s)},
         u"Blank"_s,
         {u"user"_s, u"assistant"_s},
         {u"Draw"_s, u" \n"_s}},
        {"a blank title is none of its own",
         u"   "_s,
         {serverMessage(u"notitle-q-id"_s, u"user"_s, u"Hello there"_s)},
         u"Hello there"_s,
         {u"user"_s},
         {u"Hello there"_s}},
        {"the placeholder is no title either",
         u"New Chat"_s,
         {serverMessage(u"holder-q-id"_s, u"user"_s, u"Hi"_s)},
         u"Hi"_s,
         {u"user"_s},
         {u"Hi"_s}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The first 20 characters still differ from row to row. They have to, since the chats pile
        // up in one store and two rows with one id would overwrite each other.
        const QString chatID = u"twice-"_s + QString::fromLatin1(r.name).left(20).replace(u' ', u'-');
        const SyncedChat chat{chatID, r.title, u"web"_s, 1000, 5000, r.messages, std::nullopt};
        const auto applied = store->applyRemote(chat, u"user-1"_s);
        ASSERT_TRUE(applied);
        const StoredChat once = snapshot(*applied);
        EXPECT_EQ(store->applyRemote(chat, u"user-1"_s), applied);
        EXPECT_EQ(snapshot(*applied), once);
        start();
        EXPECT_EQ(snapshot(*applied), once);

        EXPECT_EQ(once.title, r.shownTitle);
        QStringList roles;
        QSet<QUuid> ids;
        QSet<QString> keys;
        for (qsizetype i = 0; i < once.turns.size(); ++i) {
            const StoredTurn &turn = once.turns[i];
            roles.append(turn.role);
            ids.insert(turn.id);
            // The id under which this turn should go up: the server's form if one is stored,
            // otherwise the local one.
            keys.insert(turn.syncID.value_or(uuidText(turn.id)));
            EXPECT_EQ(turn.position, i);
        }
        EXPECT_EQ(roles, r.roles);
        EXPECT_EQ(texts(once), r.texts);
        EXPECT_EQ(ids.size(), once.turns.size()) << "two rows with one id";
        // Both times equal the copy's 5000, so taking over a chat doesn't itself leave something
        // to send.
        EXPECT_EQ(once.updatedAt, 5000);
        EXPECT_EQ(once.syncedAt, 5000);

        // What goes up after a change here: every turn that came, once, as it came, and the new one.
        const auto sent = changedHereAndSent(*applied);
        ASSERT_TRUE(sent);
        QStringList sentRoles;
        QStringList sentTexts;
        QSet<QString> sentIDs;
        for (const SyncedMessage &m : sent->messages) {
            sentRoles.append(m.role);
            sentTexts.append(m.text);
            sentIDs.insert(m.id);
            // The turn appended here has an id that the server hasn't listed, so it is told apart
            // by its text.
            EXPECT_TRUE(keys.contains(m.id) || m.text == u"asked here"_s) << m.id.toStdString();
        }
        EXPECT_EQ(sentRoles, r.roles + QStringList{u"user"_s});
        EXPECT_EQ(sentTexts, r.texts + QStringList{u"asked here"_s});
        // The set drops repeats, so equal sizes mean that no id is sent twice.
        EXPECT_EQ(sentIDs.size(), sent->messages.size());
        EXPECT_EQ(sent->title, r.shownTitle);
    }
}

TEST_F(ChatStoreApplyTest, ATurnMadeHereThatTheServerListsInLowerCaseStaysOneRow)
{
    // The outcome mustn't depend on whether the chat had been in step before; in the first pass it
    // has no sync time at all.
    for (const bool syncedBefore : {false, true}) {
        SCOPED_TRACE(syncedBefore ? "already synced" : "never synced");
        const ChatMessage question = said(u"made here"_s);
        const ChatMessage answer = said(u"answered here"_s, MessageRole::Assistant);
        Conversation conversation;
        conversation.title = u"Here"_s;
        conversation.messages = {question, answer};
        store->save(conversation, ChatKind::Chat);
        if (syncedBefore) {
            row(conversation.id)->setSyncedAt(row(conversation.id)->updatedAt());
            row(conversation.id)->setSyncID(uuidText(conversation.id));
            store->saveContext();
        }
        const StoredChat before = snapshot(conversation.id);
        // The question comes back in lower case and the answer in the form used here, so one copy
        // tests both. The times 1 and 2 differ from the local ones and must not replace them.
        const QString lower = uuidText(question.id).toLower();
        const SyncedChat listedBack{uuidText(conversation.id), u"Here"_s, u"web"_s, 1000, now() + 1000,
                                    {serverMessage(lower, u"user"_s, u"made here"_s, 1),
                                     serverMessage(uuidText(answer.id), u"assistant"_s, u"answered here"_s, 2)},
                                    std::nullopt};
        ASSERT_EQ(store->applyRemote(listedBack, u"user-1"_s), conversation.id);
        const StoredChat after = snapshot(conversation.id);
        ASSERT_EQ(after.turns.size(), 2);
        // The same rows, as they were, now under the server's form of the id.
        EXPECT_EQ(after.turns[0].id, question.id);
        EXPECT_EQ(after.turns[0].at, before.turns[0].at);
        EXPECT_EQ(after.turns[0].syncID, lower);
        EXPECT_EQ(after.turns[1].id, answer.id);
        EXPECT_EQ(store->applyRemote(listedBack, u"user-1"_s), conversation.id);
        EXPECT_EQ(snapshot(conversation.id), after);
        const auto sent = changedHereAndSent(conversation.id);
        ASSERT_TRUE(sent);
        ASSERT_EQ(sent->messages.size(), 3);
        // The upload repeats the id just as the server listed it. Sending the upper-case form
        // would name a second turn, since ids that differ in case count as different.
        EXPECT_EQ(sent->messages[0].id, lower);
        EXPECT_EQ(sent->messages[1].id, uuidText(answer.id));
    }
}

TEST_F(ChatStoreApplyTest, TwoServerChatsWhoseIdsDifferOnlyInCaseStayTwoChats)
{
    const QString upper = uuidText(QUuid::createUuid());
    const SyncedChat first{upper, u"Upper"_s, u"web"_s, 1000, 5000,
                           {serverMessage(u"case-upper-q"_s, u"user"_s, u"upper's question"_s),
                            serverMessage(u"case-upper-a"_s, u"assistant"_s, u"upper's answer"_s)},
                           std::nullopt};
    const SyncedChat second{upper.toLower(), u"Lower"_s, u"ios"_s, 1000, 6000,
                            {serverMessage(u"case-lower-q"_s, u"user"_s, u"lower's question"_s)}, std::nullopt};
    // Whichever chat comes first, the later one must not be taken for it. Both server ids are the
    // same UUID once case is ignored, so the second chat to arrive needs a local id of its own.
    for (const bool upperFirst : {true, false}) {
        SCOPED_TRACE(upperFirst ? "upper first" : "lower first");
        // Elements in a braced list are evaluated from left to right, so the order written here is
        // the order in which the two copies are applied.
        const auto applied = upperFirst ? QList{store->applyRemote(first, u"user-1"_s), store->applyRemote(second, u"user-1"_s)}
                                        : QList{store->applyRemote(second, u"user-1"_s), store->applyRemote(first, u"user-1"_s)};
        ASSERT_TRUE(applied[0] && applied[1]);
        EXPECT_NE(*applied[0], *applied[1]);
        const QUuid upperID = *applied[upperFirst ? 0 : 1];
        const QUuid lowerID = *applied[upperFirst ? 1 : 0];
        // Again, both in one write as a pull gives them: each finds its own.
        const auto again = store->applyRemote({{first, std::nullopt}, {second, std::nullopt}}, u"user-1"_s, {},
                                              [](const QUuid &) { return false; });
        EXPECT_EQ(again[0].id, upperID);
        EXPECT_EQ(again[1].id, lowerID);
        EXPECT_EQ(texts(snapshot(upperID)), (QStringList{u"upper's question"_s, u"upper's answer"_s}));
        EXPECT_EQ(texts(snapshot(lowerID)), (QStringList{u"lower's question"_s}));
        // With both chats present the letter case decides, while a chat without a stored server id
        // is found in either case.
        EXPECT_EQ(store->syncCandidate(upper)->id, upperID);
        EXPECT_EQ(store->syncCandidate(upper.toLower())->id, lowerID);
        EXPECT_EQ(store->syncPayload(upperID, u"mac"_s)->id, upper);
        EXPECT_EQ(store->syncPayload(lowerID, u"mac"_s)->id, upper.toLower());
        // Removes both chats so that the second pass, with the order reversed, starts without
        // them.
        store->deleteFromSync(upperID);
        store->deleteFromSync(lowerID);
    }
}

TEST_F(ChatStoreApplyTest, ATurnTheServerDroppedStaysDroppedWhateverItsTimeOrText)
{
    // 24 times 3,600,000 milliseconds make one day.
    const qint64 dayAhead = now() + 24 * 3'600'000;
    struct Row {
        const char *name;
        SyncedMessage dropped;
    };
    // These turns came from the server in the first place, so their absence from a later copy can
    // only mean that they were dropped there. A time ahead of the chat's, an empty text or an
    // unusual role must not make one look like a turn added here and not yet sent.
    const Row rows[] = {
        {"written a day ahead", serverMessage(u"drop-ahead-a"_s, u"assistant"_s, u"from a fast clock"_s, dayAhead)},
        {"blank text", serverMessage(u"drop-blank-a"_s, u"assistant"_s, u""_s, 2000)},
        {"another role", serverMessage(u"drop-tool-a"_s, u"tool"_s, u"{}"_s, 2000)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString chatID = QString::fromLatin1(r.name).replace(u' ', u'-');
        SyncedChat chat{chatID, u"Dropped"_s, u"web"_s, 1000, 5000,
                        {serverMessage(chatID + u"-q"_s, u"user"_s, u"question"_s), r.dropped}, std::nullopt};
        const auto id = store->applyRemote(chat, u"user-1"_s);
        ASSERT_TRUE(id);
        ASSERT_EQ(snapshot(*id).turns.size(), 2);
        // The same chat without its last turn and with a later time, as the server would list it
        // after removing the turn.
        chat.messages.removeLast();
        chat.updatedAt = 6000;
        store->applyRemote(chat, u"user-1"_s);
        const StoredChat after = snapshot(*id);
        EXPECT_EQ(texts(after), QStringList{u"question"_s});
        // Not dated ahead, nothing left to send.
        EXPECT_EQ(after.updatedAt, 6000);
        EXPECT_FALSE(store->syncCandidate(chatID)->state.syncable);
    }
}

// Settles a title changed on both sides by comparing times. The server's title wins only if it
// differs from the one replaced here and its copy is later than the rename; otherwise the local
// name stays and goes up.
TEST_F(ChatStoreApplyTest, ATitleGivenHereSinceTheLastSyncStaysUnlessTheServersChangedLater)
{
    struct Row {
        const char *name;
        QString serverTitle;
        qint64 serverTime;
        QString kept;
    };
    // Renamed here from "Old" at 5000.
    const Row rows[] = {
        {"server still has the old title, changed later", u"Old"_s, 9000, u"Mine"_s},
        {"server still has the old title, changed before", u"Old"_s, 4500, u"Mine"_s},
        {"server renamed it before the rename here", u"Theirs"_s, 4500, u"Mine"_s},
        {"server renamed it after the rename here", u"Theirs"_s, 9000, u"Theirs"_s},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const ChatMessage question = said(u"question"_s);
        Conversation conversation = syncedChat({question}, u"Old"_s);
        conversation.title = u"Mine"_s;
        conversation.customTitle = u"Mine"_s;
        store->save(conversation, ChatKind::Chat);
        // Tells the store when the title was changed here and what it was before. The old title is
        // needed to see whether the server's title has changed at all; other conversations get no
        // answer.
        const ChatStore::RenamedHere renamed = [&](const QUuid &id) {
            return id == conversation.id ? std::optional(ChatStore::Rename{5000, u"Old"_s}) : std::nullopt;
        };
        store->applyRemote(serverCopy(conversation.id, {listed(question)}, r.serverTime, r.serverTitle), u"user-1"_s,
                           {}, renamed);
        const StoredChat after = snapshot(conversation.id);
        EXPECT_EQ(after.title, r.kept);
        const bool keptHere = r.kept == u"Mine"_s;
        EXPECT_EQ(after.customTitle, std::optional(r.kept));
        // A title kept here goes up.
        EXPECT_EQ(store->syncCandidate(uuidText(conversation.id))->state.syncable, keptHere);
        if (keptHere) {
            EXPECT_EQ(store->syncPayload(conversation.id, u"mac"_s)->title, u"Mine"_s);
        }
    }
}
