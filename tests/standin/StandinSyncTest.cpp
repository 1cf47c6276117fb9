// Chat sync's rounds against the stand-in's "/chats": the real engine and store, the stand-in
// keeping the account's chats.
#include "StandinFixture.h"

#include "account/GoogleOAuth.h"
#include "core/Uuid.h"
#include "platform/UserDefaults.h"
#include "sync/ChatStoreSync.h"
#include "store/ModelContainer.h"
#include "sync/ChatSync.h"

#include "support/Await.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
class StandinSyncTest : public ::testing::Test, public StandinFixture
{
protected:
    StandinSyncTest()
    {
        const GoogleTokens tokens = signInWithGoogle();
        m_token = tokens.idToken;
        GoogleSession session;
        session.accessToken = tokens.accessToken;
        session.refreshToken = tokens.refreshToken;
        session.idToken = tokens.idToken;
        session.userID = QString::fromLatin1(StandinServer::googleUser);
        session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3000);
        m_signIn = std::make_unique<GoogleOAuth>(session, QUrl(url(u"/test/google/token"_s)));
        m_sync = std::make_unique<ChatSync>(*m_signIn, m_defaults, 0ms);
        m_sync->setServer({m_server.baseUrl().toString(), m_signIn.get(), &m_network});
        m_sync->setStore(&m_store);
    }

    // Another device's request, signed as the same user.
    Reply request(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        QNetworkRequest made(QUrl(url(path)));
        made.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        made.setRawHeader("Content-Type", "application/json");
        made.setRawHeader("X-Vantry-Client", "mac-direct");
        QNetworkReply *reply = m_network.sendCustomRequest(made, method, body);
        testsupport::waitUntil([reply] { return reply->isFinished(); });
        Reply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), {}, reply->error()};
        reply->deleteLater();
        return out;
    }

    void putChat(const QString &id, qint64 updatedAt, const QString &text)
    {
        const SyncedChat chat{id, u"From the phone"_s, u"ios"_s, 1, updatedAt,
                              {{id + u"-m1"_s, u"user"_s, text, updatedAt, std::nullopt}}, std::nullopt};
        ASSERT_EQ(request("PUT", u"/chats/"_s + id, chat.encoded()).status, 200);
    }

    void round()
    {
        QSignalSpy ended(m_sync.get(), &ChatSync::roundEnded);
        m_sync->syncNow();
        ASSERT_TRUE(ended.wait(10000));
    }

    QString m_token;
    QTemporaryDir m_dir;
    UserDefaults m_defaults{m_dir.filePath(u"defaults.conf"_s)};
    std::unique_ptr<GoogleOAuth> m_signIn;
    ModelContainer m_container{StoreConfiguration{}};
    ChatStore m_store{&m_container.mainContext()};
    std::unique_ptr<ChatSync> m_sync;
};
} // namespace

TEST_F(StandinSyncTest, ChatsPutElsewhereArriveAndTheirServerDeletesFollow)
{
    m_server.setSyncPageSize(2);
    for (int i = 0; i < 5; ++i)
        putChat(u"phone-chat-%1"_s.arg(i), 1000 + i, u"hello %1"_s.arg(i));
    round();
    for (int i = 0; i < 5; ++i) {
        const auto local = m_store.syncCandidate(u"phone-chat-%1"_s.arg(i));
        ASSERT_TRUE(local.has_value()) << i;
        EXPECT_EQ(m_store.conversation(local->id)->messages.constFirst().content, u"hello %1"_s.arg(i));
    }
    int pages = 0;
    for (const auto &logged : m_server.requests()) {
        if (logged.method == "GET" && logged.path == u"/chats"_s)
            ++pages;
    }
    EXPECT_EQ(pages, 3);

    // Deleted on the phone: gone here; nothing more is fetched for a chat already in step.
    const QUuid gone = m_store.syncCandidate(u"phone-chat-0"_s)->id;
    ASSERT_EQ(request("DELETE", u"/chats/phone-chat-0?updatedAt=5000"_s).status, 200);
    round();
    EXPECT_FALSE(m_store.syncCandidate(u"phone-chat-0"_s).has_value());
    EXPECT_FALSE(m_store.conversation(gone).has_value());
    EXPECT_EQ(m_store.syncCandidates().size(), 4);
}

TEST_F(StandinSyncTest, DeletesMadeHereSettleAndANewerServerCopyRefusesThem)
{
    putChat(u"phone-chat-a"_s, 1000, u"a"_s);
    putChat(u"phone-chat-b"_s, 9000, u"b"_s);
    const QString account = QString::fromLatin1(StandinServer::googleUser);
    // Deleted here: the first after the phone's last edit (200); the second before the phone's
    // later edit, so the server keeps its newer copy (409); the third never reached the server (404).
    m_defaults.set(u"chat_sync_pending_deletes."_s + account,
                   QVariantMap{{u"phone-chat-a"_s, qint64(2000)}, {u"phone-chat-b"_s, qint64(2000)},
                               {u"never-there"_s, qint64(2000)}});
    round();
    EXPECT_TRUE(m_sync->pendingDeletes(account).isEmpty());
    const auto chats = m_server.syncedChats(account);
    EXPECT_TRUE(chats.value(u"phone-chat-a"_s).value(u"deleted"_s).toBool());
    EXPECT_EQ(chats.value(u"phone-chat-a"_s).value(u"updatedAt"_s).toInteger(), 2000);
    EXPECT_FALSE(chats.value(u"phone-chat-b"_s).contains(u"deleted"_s));
    // The pull that followed brought the kept chat here.
    EXPECT_TRUE(m_store.syncCandidate(u"phone-chat-b"_s).has_value());
    EXPECT_FALSE(m_store.syncCandidate(u"phone-chat-a"_s).has_value());
}

TEST_F(StandinSyncTest, AScriptedFailureKeepsTheCursorForTheNextRound)
{
    putChat(u"phone-chat-c"_s, 1000, u"c"_s);
    ScriptRule failing;
    failing.method = "GET";
    failing.path = u"/chats/phone-chat-c"_s;
    failing.status = 500;
    m_server.setScript({failing});
    round();
    EXPECT_FALSE(m_store.syncCandidate(u"phone-chat-c"_s).has_value());
    m_server.setScript({});
    round();
    EXPECT_TRUE(m_store.syncCandidate(u"phone-chat-c"_s).has_value());

    // Another account's requests see none of this account's chats.
    EXPECT_TRUE(m_server.syncedChats(QString::fromLatin1(StandinServer::microsoftUser)).isEmpty());
}
