// The pull writes downloaded chats on a connection and a thread of its own while the window goes
// on saving and deleting on its own connection.
#include "sync/ChatSync.h"

#include "sync/ChatStoreSync.h"
#include "sync/SyncWriter.h"

#include "SyncFixture.h"

#include "core/Uuid.h"
#include "store/StoredMessage.h"

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
using namespace syncfixture;

class ChatSyncWriteTest : public SyncFixture
{
protected:
    // The window's store: it stamps the account and reports changes and deletions to sync.
    ChatStore here{&container.mainContext(), true, ChatStoreServices{nullptr, &auth, &sync}};

    // A chat synced here a minute ago whose newer copy on the server, from a clock an hour ahead,
    // the next round downloads.
    QUuid changedOnServer(const QString &syncID)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QUuid id = local(syncID, now - 60'000, now - 60'000);
        serve(serverChat(syncID, now + 3'600'000));
        m_summaries.append(summary(syncID, now + 3'600'000));
        server.on("GET", u"/chats"_s, ScriptedReply::json(200, page(m_summaries, 2)));
        return id;
    }

    QStringList texts(const QUuid &id)
    {
        QStringList list;
        if (const auto conversation = store.conversation(id)) {
            for (const ChatMessage &message : conversation->messages)
                list.append(message.content);
        }
        return list;
    }

    bool sent(const QByteArray &method, const QString &pathStart, const QByteArray &bodyPart = {}) const
    {
        for (const auto &request : server.requests()) {
            if (request.method == method && request.path.startsWith(pathStart) && request.body.contains(bodyPart))
                return true;
        }
        return false;
    }

    // The chat of the last upload of that server id.
    std::optional<SyncedChat> lastUpload(const QString &syncID) const
    {
        std::optional<SyncedChat> chat;
        for (const auto &request : server.requests()) {
            if (request.method == "PUT" && request.path == u"/chats/"_s + syncID)
                chat = SyncedChat::decode(request.body);
        }
        return chat;
    }

private:
    QJsonArray m_summaries;
};

TEST_F(ChatSyncWriteTest, AChatDeletedHereBeforeItsCopyIsWrittenStaysDeletedEverywhere)
{
    const QUuid id = changedOnServer(u"deleted-while-written"_s);
    HeldWriter writer(sync, SyncWriteStage::Starting);
    sync.syncNow();
    ASSERT_TRUE(testsupport::waitUntil([&writer] { return writer.reached(); }));
    here.deleteConversation(id);
    writer.release();
    round();
    EXPECT_FALSE(store.conversation(id));
    EXPECT_TRUE(sent("DELETE", u"/chats/deleted-while-written"_s));
    // The server's copy is not made anew by a later round either.
    round();
    EXPECT_FALSE(store.conversation(id));
}

TEST_F(ChatSyncWriteTest, AChatEditedHereWhileItsCopyIsWrittenKeepsTheEditAndSendsIt)
{
    const QUuid id = changedOnServer(u"edited-while-written"_s);
    HeldWriter writer(sync, SyncWriteStage::Committing);
    sync.syncNow();
    // The writer holds the store, the server's copy applied but not committed.
    ASSERT_TRUE(testsupport::waitUntil([&writer] { return writer.reached(); }));
    Conversation edited = *here.conversation(id);
    EXPECT_EQ(edited.messages.size(), 1); // the window cannot see the copy yet
    edited.messages.append(ChatMessage(MessageRole::User, u"typed while it was written"_s));
    // The save waits for the commit before it reads the chat.
    const auto letGo = QObject::connect(&container.mainContext(), &ModelContext::lockingForSave, &viewer,
                                        [&writer] { writer.release(); });
    here.save(edited, ChatKind::Chat);
    QObject::disconnect(letGo);
    round();
    const QStringList kept = texts(id);
    EXPECT_TRUE(kept.contains(u"from the server"_s)) << qPrintable(kept.join(u" | "_s));
    EXPECT_TRUE(kept.contains(u"typed while it was written"_s)) << qPrintable(kept.join(u" | "_s));
    // Newer than the server's copy though this clock is an hour behind: the push sends the edit.
    EXPECT_TRUE(sent("PUT", u"/chats/edited-while-written"_s, "typed while it was written"));
}

TEST_F(ChatSyncWriteTest, ARenameMadeWhileTheServersCopyIsOnItsWayIsKeptAndSent)
{
    // The server's copy is newer (a turn from a clock an hour ahead) but its title is the one this
    // device last synced.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QUuid id = local(u"renamed-while-written"_s, now - 60'000, now - 60'000);
    const QString here0 = uuidText(store.conversation(id)->messages.constFirst().id);
    SyncedChat chat{u"renamed-while-written"_s, u"Here"_s, u"web"_s, 1, now + 3'600'000,
                    {{here0, u"user"_s, u"made here"_s, now - 60'000, std::nullopt},
                     {u"renamed-a1"_s, u"assistant"_s, u"from the server"_s, now + 3'600'000, std::nullopt}},
                    std::nullopt};
    serve(chat);
    server.on("GET", u"/chats"_s, ScriptedReply::json(200, page({summary(chat.id, chat.updatedAt)}, 2)));
    // Held before the writer takes its lock: the download is in, the rename comes now.
    HeldWriter writer(sync, SyncWriteStage::Starting);
    sync.syncNow();
    ASSERT_TRUE(testsupport::waitUntil([&writer] { return writer.reached(); }));
    Conversation renamed = *here.conversation(id);
    renamed.title = u"Named here"_s;
    renamed.customTitle = u"Named here"_s;
    here.save(renamed, ChatKind::Chat);
    writer.release();
    round();
    const auto kept = store.conversation(id);
    EXPECT_EQ(kept->customTitle, u"Named here"_s);
    EXPECT_EQ(kept->title, u"Named here"_s);
    EXPECT_EQ(texts(id), (QStringList{u"made here"_s, u"from the server"_s}));
    const auto uploaded = lastUpload(chat.id);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->title, u"Named here"_s);
    // Sent once: nothing is left to send.
    const qsizetype puts = std::count_if(server.requests().cbegin(), server.requests().cend(),
                                         [](const auto &request) { return request.method == "PUT"; });
    round();
    EXPECT_EQ(std::count_if(server.requests().cbegin(), server.requests().cend(),
                            [](const auto &request) { return request.method == "PUT"; }),
              puts);
}

TEST_F(ChatSyncWriteTest, ATurnAppendedWhileTheWriterHoldsTheStoreGoesAfterTheServersTurns)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    SyncedChat chat{u"appended-while-written"_s, u"Chat"_s, u"web"_s, 1, now - 60'000,
                    {{u"appended-q1"_s, u"user"_s, u"first question"_s, 1, std::nullopt},
                     {u"appended-a1"_s, u"assistant"_s, u"first answer"_s, 2, std::nullopt}},
                    std::nullopt};
    const QUuid id = *store.applyRemote(chat, u"user-1"_s);
    // Another device asked again, from a clock an hour ahead.
    chat.updatedAt = now + 3'600'000;
    chat.messages.append({u"appended-q2"_s, u"user"_s, u"second question"_s, now + 3'500'000, std::nullopt});
    chat.messages.append({u"appended-a2"_s, u"assistant"_s, u"second answer"_s, now + 3'600'000, std::nullopt});
    serve(chat);
    server.on("GET", u"/chats"_s, ScriptedReply::json(200, page({summary(chat.id, chat.updatedAt)}, 2)));
    HeldWriter writer(sync, SyncWriteStage::Committing);
    sync.syncNow();
    ASSERT_TRUE(testsupport::waitUntil([&writer] { return writer.reached(); }));
    // A reply lands in the chat while the writer holds the store with the server's turns applied.
    const auto letGo = QObject::connect(&container.mainContext(), &ModelContext::lockingForSave, &viewer,
                                        [&writer] { writer.release(); });
    here.append(ChatMessage(MessageRole::Assistant, u"typed while it was written"_s), id);
    QObject::disconnect(letGo);
    round();
    const QStringList expected{u"first question"_s, u"first answer"_s, u"second question"_s, u"second answer"_s,
                               u"typed while it was written"_s};
    EXPECT_EQ(texts(id), expected);
    QList<qint64> positions;
    for (const auto &message : store.fetchConversations(id).constFirst()->orderedMessages())
        positions.append(message->position());
    EXPECT_EQ(positions, (QList<qint64>{0, 1, 2, 3, 4}));
    // Every device gets that order.
    const auto uploaded = lastUpload(chat.id);
    ASSERT_TRUE(uploaded);
    QStringList sentTexts;
    for (const SyncedMessage &message : uploaded->messages)
        sentTexts.append(message.text);
    EXPECT_EQ(sentTexts, expected);
}
} // namespace
