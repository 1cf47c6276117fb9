#pragma once

// The sync engine with its own store, a fake server and a window that can be busy.
#include "sync/ChatSync.h"

#include "account/GoogleOAuth.h"
#include "platform/UserDefaults.h"
#include "sync/ChatStoreSync.h"
#include "sync/SyncWriter.h"
#include "store/ModelContainer.h"
#include "store/StoredConversation.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/SignedIn.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>

#include <gtest/gtest.h>

namespace syncfixture {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

// A window: busy with the conversations in `busy`, keeping what each round told it.
class Viewer final : public QObject, public ChatSyncViewer
{
public:
    bool isBusy(const QUuid &id) const override { return busy.contains(id); }
    void chatSyncApplied(const QSet<QUuid> &changed, const QSet<QUuid> &deleted) override
    {
        this->changed += changed;
        this->deleted += deleted;
        ++calls;
    }
    QSet<QUuid> busy;
    QSet<QUuid> changed;
    QSet<QUuid> deleted;
    int calls = 0;
};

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

inline QByteArray page(const QJsonArray &chats, qint64 cursor, bool more = false)
{
    return QJsonDocument(QJsonObject{{u"chats"_s, chats}, {u"cursor"_s, cursor}, {u"more"_s, more}}).toJson();
}

inline QJsonObject summary(const QString &id, qint64 updatedAt, bool deleted = false)
{
    return {{u"id"_s, id}, {u"updatedAt"_s, updatedAt}, {u"deleted"_s, deleted}};
}

inline SyncedChat serverChat(const QString &id, qint64 updatedAt, const QString &text = u"from the server"_s)
{
    return SyncedChat{id, u"Server chat"_s, u"web"_s, 1, updatedAt,
                      {{id + u"-m1"_s, u"user"_s, text, 1, std::nullopt}}, std::nullopt};
}

class SyncFixture : public ::testing::Test
{
protected:
    SyncFixture()
    {
        sync.setServer({server.baseUrl().toString(), &auth, &network});
        sync.setStore(&store);
        sync.registerViewer(&viewer, &viewer);
        // An empty change list and accepted uploads unless a test says otherwise.
        server.on("GET", u"/chats"_s, ScriptedReply::json(200, page({}, 0)));
        server.on("PUT", u"/chats/*"_s, ScriptedReply::json(200, QByteArray("{}")));
    }

    // Runs one round, and any it asked for, to the end.
    void round()
    {
        const qsizetype before = ended.size();
        sync.syncNow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return ended.size() > before && ended.size() == started.size(); }));
    }

    // A conversation stored here with one message; synced at `syncedAt` when given.
    QUuid local(const QString &syncID, qint64 updatedAt, std::optional<qint64> syncedAt,
                const QString &account = u"user-1"_s)
    {
        Conversation chat;
        chat.title = u"Here"_s;
        chat.messages = {ChatMessage(MessageRole::User, u"made here"_s)};
        store.save(chat, ChatKind::Chat);
        const auto row = store.fetchConversations(chat.id).constFirst();
        row->setSyncID(syncID);
        row->setSyncAccount(account);
        row->setUpdatedAt(ChatSyncFormat::date(updatedAt));
        row->setSyncedAt(syncedAt ? std::optional(ChatSyncFormat::date(*syncedAt)) : std::nullopt);
        store.saveContext();
        return chat.id;
    }

    void serve(const SyncedChat &chat) { server.on("GET", u"/chats/"_s + chat.id, ScriptedReply::json(200, chat.encoded())); }

    // The ids of the chats the round downloaded; the push's look at a chat's server copy right
    // before it uploads the chat is not one.
    QStringList fetched() const
    {
        QStringList ids;
        const auto requests = server.requests();
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const auto &request = requests[i];
            if (request.method != "GET" || !request.path.startsWith(u"/chats/"_s))
                continue;
            const bool lookBeforeUpload =
                i + 1 < requests.size() && requests[i + 1].method == "PUT" && requests[i + 1].path == request.path;
            if (!lookBeforeUpload)
                ids.append(request.path.mid(7));
        }
        return ids;
    }

    qint64 cursor() { return defaults.integer(u"chat_sync_cursor.user-1"_s).value_or(-1); }

    testsupport::TempHome home;
    FakeServer server;
    QNetworkAccessManager network;
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
    GoogleOAuth auth{testsupport::signedIn()};
    // On disk, as the application's: the pull writes what it downloads on a connection of its own.
    ModelContainer container{StoreConfiguration{home.file(u"Vantry.store"_s)}};
    ChatStore store{&container.mainContext()};
    ChatSync sync{auth, defaults, 0ms};
    Viewer viewer;
    QSignalSpy started{&sync, &ChatSync::roundStarted};
    QSignalSpy ended{&sync, &ChatSync::roundEnded};
};
} // namespace syncfixture
