// The pull writes downloaded chats on a connection and a thread of its own while the window goes
// on saving and deleting on its own connection.
#include "sync/ChatSync.h"

#include "sync/ChatStoreSync.h"
#include "sync/SyncWriter.h"

#include "SyncFixture.h"

#include <QDateTime>
#include <QSemaphore>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {
using namespace syncfixture;

// Holds the pull's writer at a stage until the test lets it go on.
class HeldWriter
{
public:
    HeldWriter(ChatSync &sync, SyncWriteStage stage)
    {
        sync.setWriteObserver([this, stage](SyncWriteStage reached) {
            if (reached != stage || m_passed.load())
                return;
            m_reached.store(true);
            // Bounded only so that a failing test ends.
            m_go.tryAcquire(1, 30'000);
            m_passed.store(true);
        });
    }
    [[nodiscard]] bool reached() const { return m_reached.load(); }
    void release() { m_go.release(); }

private:
    QSemaphore m_go;
    std::atomic<bool> m_reached = false;
    std::atomic<bool> m_passed = false;
};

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
    // The save read the chat before the commit and writes after it.
    const auto letGo = QObject::connect(&container.mainContext(), &ModelContext::objectChanged, &viewer,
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
} // namespace
