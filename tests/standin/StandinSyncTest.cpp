// Chat sync's rounds against the stand-in's "/chats": the real engine and store, the stand-in
// keeping the account's chats.
#include "StandinFixture.h"

#include "account/GoogleOAuth.h"
#include "core/Uuid.h"
#include "platform/UserDefaults.h"
#include "sync/ChatStoreSync.h"
#include "store/ModelContainer.h"
#include "store/StoredConversation.h"
#include "sync/ChatSyncFormat.h"
#include "sync/ChatSync.h"

#include "support/Await.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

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

    // A chat made here, never synced, with no account yet.
    QUuid newChat(const QString &title, const QString &text)
    {
        Conversation chat;
        chat.title = title;
        chat.messages.append(ChatMessage(MessageRole::User, text));
        m_store.save(chat, ChatKind::Chat);
        return chat.id;
    }

    // Uploads of the chat among the requests from the `from`th on.
    qsizetype uploads(const QUuid &id, qsizetype from = 0) const
    {
        const auto &requests = m_server.requests();
        return std::count_if(requests.begin() + from, requests.end(), [&id](const auto &request) {
            return request.method == "PUT" && request.path == u"/chats/"_s + uuidText(id);
        });
    }

    static ScriptRule answerUpload(const QUuid &id, int status, std::optional<QJsonObject> body = std::nullopt)
    {
        ScriptRule rule;
        rule.method = "PUT";
        rule.path = u"/chats/"_s + uuidText(id);
        rule.status = status;
        if (body)
            rule.body = *body;
        return rule;
    }

    [[nodiscard]] QStringList texts(const QUuid &id)
    {
        QStringList list;
        const std::optional<Conversation> conversation = m_store.conversation(id);
        if (conversation) {
            for (const ChatMessage &message : conversation->messages)
                list.append(message.content);
        }
        return list;
    }

    const QString m_account = QString::fromLatin1(StandinServer::googleUser);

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

TEST_F(StandinSyncTest, UploadsAreAcceptedRefusedOrHeldBackAtTheChatLimit)
{
    const QUuid accepted = newChat(u"Accepted"_s, u"hello"_s);
    const QUuid refused = newChat(u"Refused"_s, u"too much for them"_s);
    m_server.setScript({answerUpload(refused, 413)});
    round();
    // Accepted: the markers hold the uploaded id and time, and the chat now belongs to the account.
    const auto row = m_store.fetchConversations(accepted).constFirst();
    EXPECT_EQ(row->syncAccount(), m_account);
    EXPECT_EQ(row->syncID(), uuidText(accepted));
    ASSERT_TRUE(row->syncedAt().has_value());
    EXPECT_EQ(ChatSyncFormat::milliseconds(*row->syncedAt()),
              m_server.syncedChats(m_account).value(uuidText(accepted)).value(u"updatedAt"_s).toInteger());
    const QString refusal = u"\u201cRefused\u201d can't be synced: the server refused it (413)"_s;
    EXPECT_EQ(m_sync->problem(), refusal);

    // Neither goes up again while unchanged; the refusal keeps showing.
    qsizetype from = m_server.requests().size();
    round();
    EXPECT_EQ(uploads(accepted, from) + uploads(refused, from), 0);
    EXPECT_EQ(m_sync->problem(), refusal);

    // At the limit new chats wait; a chat already on the server still goes up; the limit shows
    // over the refusal.
    m_server.setSyncChatLimit(1);
    const QUuid over = newChat(u"Over"_s, u"one more"_s);
    const QUuid later = newChat(u"Later"_s, u"and another"_s);
    m_store.append(ChatMessage(MessageRole::Assistant, u"edited"_s), accepted);
    from = m_server.requests().size();
    round();
    EXPECT_EQ(uploads(over, from) + uploads(later, from), 1);
    EXPECT_EQ(uploads(accepted, from), 1);
    EXPECT_EQ(uploads(refused, from), 0);
    EXPECT_EQ(m_sync->problem(), u"You have reached the limit of synced chats."_s);
    EXPECT_EQ(m_server.syncedChats(m_account).size(), 1);
}

TEST_F(StandinSyncTest, ConflictsTakeTheServersCopyOrMovePastItsDeletion)
{
    // A newer copy on the server: taken, with the turn made here that the server never had kept
    // after the turn it followed.
    const QUuid shared = newChat(u"Shared"_s, u"mine"_s);
    round();
    const QString wire = uuidText(shared);
    SyncedChat phone = SyncedChat::fromJson(m_server.syncedChats(m_account).value(wire));
    phone.updatedAt += 1000;
    phone.messages.append({u"phone-turn-1"_s, u"assistant"_s, u"from the phone"_s, phone.updatedAt, std::nullopt});
    m_store.append(ChatMessage(MessageRole::User, u"made here"_s), shared);
    ASSERT_EQ(request("PUT", u"/chats/"_s + wire, phone.encoded()).status, 200);
    m_server.setScript({answerUpload(shared, 409, QJsonObject{{u"error"_s, QJsonObject{{u"code"_s, u"newer_on_server"_s}}}})});
    qsizetype from = m_server.requests().size();
    round();
    EXPECT_EQ(uploads(shared, from), 1);
    EXPECT_EQ(texts(shared), (QStringList{u"mine"_s, u"made here"_s, u"from the phone"_s}));
    m_server.setScript({});

    // A chat made here whose id the server holds deleted, later than this chat's change: moved
    // past the deletion and sent once more.
    const QUuid fresh = newChat(u"Fresh"_s, u"made offline"_s);
    const qint64 deletedAt = QDateTime::currentMSecsSinceEpoch() + 60'000;
    putChat(uuidText(fresh), deletedAt - 1000, u"elsewhere"_s);
    ASSERT_EQ(request("DELETE", u"/chats/%1?updatedAt=%2"_s.arg(uuidText(fresh)).arg(deletedAt)).status, 200);
    from = m_server.requests().size();
    round();
    EXPECT_EQ(uploads(fresh, from), 2);
    const QJsonObject kept = m_server.syncedChats(m_account).value(uuidText(fresh));
    EXPECT_FALSE(kept.value(u"deleted"_s).toBool());
    EXPECT_EQ(kept.value(u"updatedAt"_s).toInteger(), deletedAt + 1);
    EXPECT_EQ(texts(fresh), QStringList{u"made offline"_s});

    // Another refusal code stops the round with its line.
    testsupport::LogCapture log;
    const QUuid locked = newChat(u"Locked"_s, u"no"_s);
    m_server.setScript({answerUpload(locked, 409, QJsonObject{{u"error"_s, QJsonObject{{u"code"_s, u"locked"_s}}}})});
    round();
    EXPECT_EQ(log.matching(u"[ChatSync] round stopped: the server answered 409"_s).size(), 1);
}
