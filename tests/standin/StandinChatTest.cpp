// Chat completions of the stand-in, driven by the application's own clients.
#include "StandinFixture.h"

#include "access/APIEndpoint.h"
#include "access/MemorySecretBackend.h"
#include "access/OpenRouterError.h"
#include "access/OpenRouterService.h"
#include "access/OwnKeyRouting.h"
#include "access/StreamReader.h"
#include "account/GoogleOAuth.h"
#include "code/CodeSession.h"
#include "core/Cancellation.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;

namespace {
// A rule for chat completions that the tests then give a status, a tool call or a hang. Its text
// matches as part of the user's message: "busy" answers "are you busy".
ScriptRule rule(const QString &text)
{
    ScriptRule rule;
    rule.path = u"/chat/completions"_s;
    rule.text = text;
    return rule;
}

class StandinChatTest : public ::testing::Test, public StandinFixture
{
protected:
    StandinChatTest()
    {
        // The resolver given to m_service reads m_signIn when it runs, not when it is made, so no
        // message may be sent before this assignment.
        m_signIn = std::make_unique<GoogleOAuth>(sessionOf(signInWithGoogle()), QUrl(url(u"/test/google/token"_s)));
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(awaitTask(m_routing.load()).ok());
    }

    // Folds success and failure into one string, the reply's text or the error's text, so a test
    // compares either with a single EXPECT_EQ.
    QString outcome(const QString &text)
    {
        const auto result = awaitTask(m_service.send({ChatMessage(MessageRole::User, text)}, AIModel::GptSol61,
                                                     std::nullopt));
        return result.ok() ? *result.value : result.errorText();
    }

    QTemporaryDir m_dir;
    UserDefaults m_defaults{m_dir.filePath(u"defaults.conf"_s)};
    MemorySecretBackend m_backend;
    SecretStore m_store{m_backend, m_defaults};
    OwnKeyRouting m_routing{m_store, m_defaults, m_network, OwnKeyClient::Config{}};
    CodeSession m_session;
    std::unique_ptr<GoogleOAuth> m_signIn;
    OpenRouterService m_service{m_routing, m_network, [this](CancellationToken token) {
                                    return APIEndpoint::resolve(m_server.baseUrl().toString(), m_signIn.get(), token);
                                }};
    // Declared last because it needs both m_service and m_session. It is how modelCalls() learns
    // of a call in these tests.
    QMetaObject::Connection m_counting =
        QObject::connect(&m_service, &OpenRouterService::modelCallMade, &m_session, &CodeSession::countModelCall);
};

TEST_F(StandinChatTest, EchoesTheLastUserTextOfASignedRequest)
{
    EXPECT_EQ(outcome(u"Hello, stand-in"_s), u"Hello, stand-in"_s);
    EXPECT_EQ(m_session.modelCalls(), 1);
    // The last request is the one to look at, since the sign-in of the constructor went to the
    // same server before it.
    const auto &request = m_server.requests().last();
    EXPECT_EQ(request.header("X-Vantry-Client"), "mac-direct");
    EXPECT_TRUE(request.header("Authorization").startsWith("Bearer "));
}

TEST_F(StandinChatTest, ScriptedToolCalls)
{
    ScriptRule weather = rule(u"weather"_s);
    weather.toolCalls = QJsonArray{QJsonObject{{u"name"_s, u"get_weather"_s},
                                               {u"arguments"_s, QJsonObject{{u"city"_s, u"Oslo"_s}}}}};
    m_server.setScript({weather});
    const QJsonArray messages{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"What is the weather?"_s}}};
    const QJsonArray tools{QJsonObject{{u"type"_s, u"function"_s},
                                       {u"function"_s, QJsonObject{{u"name"_s, u"get_weather"_s}}}}};
    const auto result = awaitTask(m_service.sendTurn(messages, tools, AIModel::GptSol61, std::nullopt, std::nullopt));
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    // A scripted tool call takes the place of the echo, so the content is unset and not an empty
    // text.
    EXPECT_FALSE(result.value->content);
    ASSERT_EQ(result.value->toolCalls.size(), 1);
    EXPECT_EQ(result.value->toolCalls[0].function.name, u"get_weather"_s);
    // The arguments arrive as JSON inside a string. Parsing them before the comparison keeps
    // spacing and the order of keys out of it.
    EXPECT_EQ(QJsonDocument::fromJson(result.value->toolCalls[0].function.arguments.toUtf8()).object(),
              (QJsonObject{{u"city"_s, u"Oslo"_s}}));
    EXPECT_EQ(outcome(u"no tools here"_s), u"no tools here"_s) << "other texts still echo";
}

// Each rule is picked by its text and shows another source of the error's wording. The first gives
// its own message as it stands. The second puts the raw text of the metadata after the status, so
// the user reads "provider overloaded" and not "Upstream failed". The third has nothing to add,
// which leaves "Server error 503." alone.
TEST_F(StandinChatTest, ScriptedStatuses)
{
    ScriptRule limited = rule(u"busy"_s);
    limited.status = 429;
    limited.message = u"Slow down, test."_s;
    ScriptRule unavailable = rule(u"down"_s);
    unavailable.status = 503;
    unavailable.body = QJsonObject{
        {u"error"_s, QJsonObject{{u"message"_s, u"Upstream failed"_s},
                                 {u"metadata"_s, QJsonObject{{u"raw"_s, u"provider overloaded"_s}}}}}};
    ScriptRule bare = rule(u"bare"_s);
    bare.status = 503;
    m_server.setScript({limited, unavailable, bare});

    EXPECT_EQ(outcome(u"are you busy"_s), u"Slow down, test."_s);
    EXPECT_EQ(outcome(u"down again"_s), u"Server error 503: provider overloaded."_s);
    EXPECT_EQ(outcome(u"bare"_s), u"Server error 503."_s);
    // All three calls failed, and a failed call does not count as a model call.
    EXPECT_EQ(m_session.modelCalls(), 0);
}

TEST_F(StandinChatTest, AHangingReplyEndsWhenTheRunIsCancelled)
{
    ScriptRule hang = rule(u"think hard"_s);
    hang.hang = true;
    m_server.setScript({hang});
    const CancellationToken token;
    auto sending = m_service.send({ChatMessage(MessageRole::User, u"think hard"_s)}, AIModel::GptSol61,
                                  std::nullopt, token);
    // Taken before the event loop runs again, so the request just started is not in it yet. The
    // later check for before + 1 shows that one request arrived and that the cancel led to no
    // second try.
    const qsizetype before = m_server.requests().size();
    // Cancels once the server has the request, so it is the hanging reply that ends and not a
    // request still on its way. The connection stays for the last outcome() below and cancels the
    // same token again, which does not touch that call, as it was not given this token.
    QObject::connect(&m_server, &StandinServer::requestReceived, &m_server, [token] { token.cancel(); });
    const auto result = awaitTask(std::move(sending));
    EXPECT_TRUE(result.threw<CancelledError>()) << result.errorText().toStdString();
    EXPECT_EQ(m_server.requests().size(), before + 1);
    EXPECT_EQ(outcome(u"and now?"_s), u"and now?"_s) << "the server still answers";
}

TEST_F(StandinChatTest, RefusesUnsignedAndBadRequestsAndKeepsServing)
{
    const QByteArray body = R"({"model":"x","messages":[{"role":"user","content":"hi"}]})";
    const QList<QPair<QByteArray, QByteArray>> client{{"X-Vantry-Client", "mac-direct"}};
    EXPECT_EQ(post(QUrl(url(u"/chat/completions"_s)), "application/json", body, client).status, 401);

    // Only the end of the signature changes while header and claims stay as they were, so a 401
    // here has to come from checking the signature.
    const QString forged = m_signIn->session()->idToken->chopped(2) + u"AA"_s;
    auto withToken = client;
    withToken.append({"Authorization", "Bearer " + forged.toLatin1()});
    EXPECT_EQ(post(QUrl(url(u"/chat/completions"_s)), "application/json", body, withToken).status, 401);

    // Authorization was appended last, so this swaps the forged token for the real one. The next
    // post sends that pair alone, without the client header. The one after it sends both headers
    // and can fail only for its body.
    withToken.last().second = "Bearer " + m_signIn->session()->idToken->toLatin1();
    EXPECT_EQ(post(QUrl(url(u"/chat/completions"_s)), "application/json", body, {withToken.last()}).status, 401)
        << "the client header is required";
    const Reply bad = post(QUrl(url(u"/chat/completions"_s)), "application/json", "{not json", withToken);
    EXPECT_EQ(bad.status, 400);
    EXPECT_TRUE(QJsonDocument::fromJson(bad.body).object().value(u"error"_s).isObject());

    EXPECT_EQ(outcome(u"still here?"_s), u"still here?"_s);
}

// Posts the request by hand instead of through m_service, to watch the stream as it comes in. sign
// adds what the server demands of a caller; without it the reply would be a 401, as in the test
// above.
TEST_F(StandinChatTest, StreamsChunksThatTheStreamReaderJoins)
{
    QNetworkRequest request(QUrl(url(u"/chat/completions"_s)));
    APIEndpoint::sign(request, APIEndpoint::Route{m_server.baseUrl().toString(), *m_signIn->session()->idToken, true, false});
    const QJsonObject body{{u"model"_s, u"openai/gpt-5"_s},
                           {u"stream"_s, true},
                           {u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s},
                                                                  {u"content"_s, u"one two three four"_s}}}}};
    QNetworkReply *reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));

    StreamReader reader(KeyProvider::OpenRouter);
    QByteArray pending;
    QString text;
    int contentChunks = 0;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // A read can end in the middle of a line, so the bytes are gathered and only whole lines
        // go to the reader. After "ab\ncd" the reader gets "ab", and "cd" waits for the next read.
        pending += reply->readAll();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const QList<QJsonObject> chunks = reader.readLine(line);
            for (const QJsonObject &chunk : chunks) {
                const QString piece = chunk.value(u"choices"_s)[0][u"delta"_s][u"content"_s].toString();
                // Chunks without text are left out, so the count covers only those that carry a
                // piece of the reply.
                contentChunks += piece.isEmpty() ? 0 : 1;
                text += piece;
            }
        }
    });
    ASSERT_TRUE(testsupport::waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), u"text/event-stream"_s);
    EXPECT_TRUE(reader.hasEnded()) << "ends with [DONE]";
    EXPECT_EQ(text, u"one two three four"_s);
    // One chunk for each of the four words. The joined text alone would also match if the server
    // sent everything at once.
    EXPECT_EQ(contentChunks, 4);
    reply->deleteLater();
}
} // namespace
