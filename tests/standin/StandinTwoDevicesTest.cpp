// Two devices of one account in step through the stand-in: each with its own store, defaults and
// sync engine, taken offline by pointing it at a closed port.
#include "StandinFixture.h"

#include "account/GoogleOAuth.h"
#include "platform/UserDefaults.h"
#include "sync/ChatStoreSync.h"
#include "store/ModelContainer.h"
#include "sync/ChatSync.h"

#include "support/Await.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
class Device
{
public:
    Device(const GoogleSession &session, StandinFixture &standin)
        : m_standin(standin)
        , m_signIn(session, QUrl(standin.url(u"/test/google/token"_s)))
    {
        sync.setStore(&store);
        goOnline();
    }

    void goOnline() { sync.setServer({m_standin.m_server.baseUrl().toString(), &m_signIn, &m_standin.m_network}); }
    // Nothing listens on port 1: every request fails as without a network.
    void goOffline() { sync.setServer({u"https://127.0.0.1:1"_s, &m_signIn, &m_standin.m_network}); }

    // Runs rounds until none is running or asked for.
    void round()
    {
        sync.syncNow();
        ASSERT_TRUE(testsupport::waitUntil([this] { return !sync.isSyncing(); }));
    }

    QUuid newChat(const QString &title, const QStringList &texts)
    {
        Conversation chat;
        chat.title = title;
        for (const QString &text : texts)
            chat.messages.append(ChatMessage(MessageRole::User, text));
        store.save(chat, ChatKind::Chat);
        return chat.id;
    }

    void addTurn(const QUuid &id, const QString &text) { store.append(ChatMessage(MessageRole::Assistant, text), id); }

    // The texts of the conversation, in order; empty when it is not here.
    QStringList texts(const QUuid &id)
    {
        QStringList list;
        if (const auto conversation = store.conversation(id)) {
            for (const auto &message : conversation->messages)
                list.append(message.content);
        }
        return list;
    }

    StandinFixture &m_standin;
    GoogleOAuth m_signIn;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"defaults.conf"_s)};
    ModelContainer container{StoreConfiguration{}};
    // Changes wait for an explicit round; deletions made here are recorded for the server.
    ChatSync sync{m_signIn, defaults, 1h};
    ChatStore store{&container.mainContext(), true, ChatStoreServices{nullptr, &m_signIn, &sync}};
};

class StandinTwoDevicesTest : public ::testing::Test, public StandinFixture
{
protected:
    StandinTwoDevicesTest()
    {
        const GoogleTokens tokens = signInWithGoogle();
        session.accessToken = tokens.accessToken;
        session.refreshToken = tokens.refreshToken;
        session.idToken = tokens.idToken;
        session.userID = QString::fromLatin1(StandinServer::googleUser);
        session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3000);
    }

    // The server's texts of a chat.
    QStringList serverTexts(const QUuid &id)
    {
        QStringList list;
        const QJsonObject chat = m_server.syncedChats(QString::fromLatin1(StandinServer::googleUser))
                                     .value(id.toString(QUuid::WithoutBraces).toUpper());
        for (const QJsonValue &message : chat.value(u"messages"_s).toArray())
            list.append(message.toObject().value(u"text"_s).toString());
        return list;
    }

    GoogleSession session;
};
} // namespace

TEST_F(StandinTwoDevicesTest, CreatedEditedRenamedAndDeletedOnOneShowOnTheOther)
{
    Device a(session, *this);
    Device b(session, *this);
    const QUuid trip = a.newChat(u"Trip"_s, {u"Plan a trip"_s});
    const QUuid recipe = a.newChat(u"Recipe"_s, {u"Soup, please"_s});
    a.round();
    b.round();
    EXPECT_EQ(b.texts(trip), QStringList{u"Plan a trip"_s});
    EXPECT_EQ(b.texts(recipe), QStringList{u"Soup, please"_s});

    a.addTurn(trip, u"Go north"_s);
    Conversation renamed = *a.store.conversation(recipe);
    renamed.customTitle = u"Soups"_s;
    renamed.title = u"Soups"_s;
    a.store.save(renamed, ChatKind::Chat);
    a.round();
    b.round();
    EXPECT_EQ(b.texts(trip), (QStringList{u"Plan a trip"_s, u"Go north"_s}));
    EXPECT_EQ(b.store.conversation(recipe)->customTitle, u"Soups"_s);

    a.store.deleteConversation(recipe);
    a.round();
    b.round();
    EXPECT_FALSE(b.store.conversation(recipe).has_value());
    EXPECT_EQ(b.texts(trip), a.texts(trip));
    EXPECT_EQ(serverTexts(trip), a.texts(trip));
}

TEST_F(StandinTwoDevicesTest, OfflineEditsOnBothSidesAndOverADeletionLoseNothing)
{
    Device a(session, *this);
    Device b(session, *this);
    const QUuid shared = a.newChat(u"Shared"_s, {u"first"_s});
    const QUuid doomed = a.newChat(u"Doomed"_s, {u"keep me"_s});
    a.round();
    b.round();
    ASSERT_EQ(b.texts(shared), QStringList{u"first"_s});

    // Both edit one chat offline; A deletes another that B then edits offline.
    a.goOffline();
    b.goOffline();
    a.addTurn(shared, u"from A"_s);
    b.addTurn(shared, u"from B"_s);
    a.round();
    b.round();
    a.store.deleteConversation(doomed);
    a.goOnline();
    a.round();
    b.addTurn(doomed, u"B still wants it"_s);
    b.goOnline();
    b.round();
    a.round();

    for (Device *device : {&a, &b}) {
        const QStringList texts = device->texts(shared);
        EXPECT_EQ(texts.size(), 3);
        EXPECT_TRUE(texts.contains(u"from A"_s));
        EXPECT_TRUE(texts.contains(u"from B"_s));
        EXPECT_EQ(device->texts(doomed), (QStringList{u"keep me"_s, u"B still wants it"_s}));
    }
    EXPECT_EQ(serverTexts(shared), a.texts(shared));
    EXPECT_EQ(serverTexts(shared), b.texts(shared));
}
