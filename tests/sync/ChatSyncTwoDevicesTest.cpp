// Two devices of one standinAccount, each its own store, window store and sync engine in this process,
// in step through one stand-in; rounds placed exactly by holding one device's writer.
#include "../standin/StandinFixture.h"

#include "core/Uuid.h"
#include "platform/UserDefaults.h"
#include "store/ModelContainer.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"
#include "sync/ChatStoreSync.h"
#include "sync/ChatSync.h"

#include "support/Await.h"
#include "support/TestEnvironment.h"

#include "SyncFixture.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QString standinAccount = QString::fromLatin1(StandinServer::googleUser);

struct DeviceTurn {
    QString id;
    QString role;
    QString text;
    bool operator==(const DeviceTurn &) const = default;
};

void PrintTo(const DeviceTurn &turn, std::ostream *out)
{
    *out << turn.role.toStdString() << ": " << turn.text.toStdString();
}

// One device: its own files, its window's store and its sync engine. Rounds run only when asked.
class Device
{
public:
    Device(const QString &folder, const GoogleSession &session, const QString &baseURL, QNetworkAccessManager &network)
        : defaults(folder + u"/defaults.conf"_s)
        , auth(session)
        , container(StoreConfiguration{folder + u"/Vantry.store"_s})
    {
        sync.setServer({baseURL, &auth, &network});
        sync.setStore(&store);
    }

    // A round, and any it asked for, to the end.
    void round()
    {
        const qsizetype before = ended.size();
        sync.syncNow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return ended.size() > before && !sync.isSyncing(); }));
    }

    // The conversation of a server chat id here.
    [[nodiscard]] std::optional<QUuid> chat(const QString &syncID)
    {
        const auto found = store.syncCandidate(syncID);
        return found ? std::optional(found->id) : std::nullopt;
    }

    [[nodiscard]] QList<DeviceTurn> turns(const QString &syncID)
    {
        QList<DeviceTurn> list;
        const auto id = chat(syncID);
        if (!id)
            return list;
        for (const auto &message : store.fetchConversations(*id).constFirst()->orderedMessages())
            list.append({message->syncID().value_or(uuidText(message->id())), message->roleRaw(), message->content()});
        return list;
    }

    void say(const QString &syncID, const QString &text)
    {
        window.append(ChatMessage(MessageRole::User, text), *chat(syncID));
    }

    UserDefaults defaults;
    GoogleOAuth auth;
    ModelContainer container;
    ChatStore store{&container.mainContext()};
    // Local changes start no round of their own here: the test places every round.
    ChatSync sync{auth, defaults, 1h};
    ChatStore window{&container.mainContext(), true, ChatStoreServices{nullptr, &auth, &sync}};
    QSignalSpy ended{&sync, &ChatSync::roundEnded};
};

class ChatSyncTwoDevicesTest : public ::testing::Test, public StandinFixture
{
protected:
    ChatSyncTwoDevicesTest()
    {
        const GoogleTokens tokens = signInWithGoogle();
        GoogleSession session = sessionOf(tokens);
        session.userID = standinAccount;
        a = std::make_unique<Device>(home.file(u"a"_s), session, m_server.baseUrl().toString(), m_network);
        b = std::make_unique<Device>(home.file(u"b"_s), session, m_server.baseUrl().toString(), m_network);
    }

    // A chat another client keeps on the server: these turns, each role then text.
    void seed(const QString &id, const QList<DeviceTurn> &turns, qint64 updatedAt, const QString &title = u"Seeded"_s)
    {
        QJsonArray messages;
        qint64 at = updatedAt - 1000;
        for (const DeviceTurn &turn : turns) {
            messages.append(QJsonObject{
                {u"id"_s, turn.id}, {u"role"_s, turn.role}, {u"text"_s, turn.text}, {u"at"_s, at++}});
        }
        m_server.seedSyncedChat(standinAccount, QJsonObject{{u"id"_s, id}, {u"title"_s, title}, {u"source"_s, u"web"_s},
                                                     {u"createdAt"_s, updatedAt - 5000}, {u"updatedAt"_s, updatedAt},
                                                     {u"messages"_s, messages}});
    }

    QList<DeviceTurn> onServer(const QString &id) const
    {
        QList<DeviceTurn> list;
        const QJsonObject chat = m_server.syncedChats(standinAccount).value(id);
        for (const QJsonValue &value : chat.value(u"messages"_s).toArray()) {
            const QJsonObject turn = value.toObject();
            list.append({turn.value(u"id"_s).toString(), turn.value(u"role"_s).toString(), turn.value(u"text"_s).toString()});
        }
        return list;
    }

    static QStringList texts(const QList<DeviceTurn> &turns)
    {
        QStringList list;
        for (const DeviceTurn &turn : turns)
            list.append(turn.text);
        return list;
    }

    // The chat is the same on both devices and on the server; its texts.
    QStringList expectInStep(const QString &id)
    {
        const QList<DeviceTurn> server = onServer(id);
        EXPECT_EQ(a->turns(id), server);
        EXPECT_EQ(b->turns(id), server);
        return texts(server);
    }

    static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

    testsupport::TempHome home;
    std::unique_ptr<Device> a;
    std::unique_ptr<Device> b;
};
} // namespace

TEST_F(ChatSyncTwoDevicesTest, TwoOverlappingRoundsKeepEveryTurnOfBothDevicesOnceInOrder)
{
    const QString chat = uuidText(QUuid::createUuid());
    seed(chat, {{u"overlap-q1"_s, u"user"_s, u"first question"_s}, {u"overlap-a1"_s, u"assistant"_s, u"first answer"_s}},
         now() - 60'000);
    a->round();
    b->round();
    ASSERT_EQ(expectInStep(chat).size(), 2);

    // A's round reads the change list, and holds while it writes another chat it downloaded.
    seed(u"overlap-other-chat"_s, {{u"overlap-other-q"_s, u"user"_s, u"elsewhere"_s}}, now() - 30'000);
    syncfixture::HeldWriter heldA(a->sync, SyncWriteStage::Starting);
    a->sync.syncNow();
    ASSERT_TRUE(testsupport::waitUntil([&heldA] { return heldA.reached(); }));
    // Meanwhile B asks in the chat and sends it; then A asks too, later by time.
    b->say(chat, u"B's question"_s);
    b->round();
    a->say(chat, u"A's question"_s);
    heldA.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !a->sync.isSyncing(); }));
    b->round();
    a->round();

    const QStringList texts = expectInStep(chat);
    EXPECT_EQ(texts.size(), 4) << texts.join(u" | "_s).toStdString();
    for (const QString &text : {u"first question"_s, u"first answer"_s, u"B's question"_s, u"A's question"_s})
        EXPECT_EQ(texts.count(text), 1) << text.toStdString();
    EXPECT_EQ(texts.mid(0, 2), (QStringList{u"first question"_s, u"first answer"_s}));
}

TEST_F(ChatSyncTwoDevicesTest, TurnsTheServerDropsGoOnBothDevicesAndStayGone)
{
    struct Row {
        const char *name;
        DeviceTurn dropped;
        qint64 at;
    };
    const qint64 dayAhead = now() + 24 * 3'600'000;
    const Row rows[] = {
        {"a blank turn", {u"dropped-blank-a"_s, u"assistant"_s, u""_s}, 0},
        {"a turn dated a day ahead", {u"dropped-ahead-a"_s, u"assistant"_s, u"from a fast clock"_s}, dayAhead},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString chat = uuidText(QUuid::createUuid());
        const DeviceTurn question{chat.left(8) + u"-q"_s, u"user"_s, u"question"_s};
        seed(chat, {question, r.dropped}, now() - 60'000);
        if (r.at) {
            // The other device's clock: its turn is dated a day ahead.
            QJsonObject copy = m_server.syncedChats(standinAccount).value(chat);
            QJsonArray messages = copy.value(u"messages"_s).toArray();
            QJsonObject last = messages.last().toObject();
            last.insert(u"at"_s, r.at);
            messages.replace(messages.size() - 1, last);
            copy.insert(u"messages"_s, messages);
            m_server.seedSyncedChat(standinAccount, copy);
        }
        a->round();
        b->round();
        ASSERT_EQ(a->turns(chat).size(), 2);
        ASSERT_EQ(b->turns(chat).size(), 2);

        // Another client drops it.
        seed(chat, {question}, now() - 30'000);
        a->round();
        b->round();
        EXPECT_EQ(expectInStep(chat), QStringList{u"question"_s});
        // A change here sends the chat without it, and the chat is not dated ahead.
        a->say(chat, u"one more"_s);
        a->round();
        b->round();
        EXPECT_EQ(expectInStep(chat), (QStringList{u"question"_s, u"one more"_s}));
        const auto stored = a->store.fetchConversations(*a->chat(chat)).constFirst();
        EXPECT_LT(stored->updatedAt().toMSecsSinceEpoch(), now() + 3'600'000);
    }
}

TEST_F(ChatSyncTwoDevicesTest, OtherRolesTravelAsTheyCame)
{
    const QString chat = uuidText(QUuid::createUuid());
    const QList<DeviceTurn> seeded{{u"roles-system"_s, u"system"_s, u"Be brief."_s},
                                   {u"roles-user"_s, u"user"_s, u"Weather?"_s},
                                   {u"roles-tool"_s, u"tool"_s, u"{\"sun\":true}"_s},
                                   {u"roles-assistant"_s, u"assistant"_s, u"Sunny."_s}};
    seed(chat, seeded, now() - 60'000);
    a->round();
    a->say(chat, u"Thanks"_s);
    a->round();
    b->round();
    // Reapplied on both, and sent back by A, under the roles they came with.
    EXPECT_EQ(onServer(chat).mid(0, 4), seeded);
    expectInStep(chat);
    a->round();
    EXPECT_EQ(a->turns(chat).mid(0, 4), seeded);
}
