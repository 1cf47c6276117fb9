// A message typed into the composer, through the real model client, to the fake server and back.
#include "ServedChatFixture.h"

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;

namespace {

class ChatSendEndToEndTest : public ServedChatFixture
{
protected:
    // Returns while the request may still be under way, so that a test can either wait for the
    // reply or stop it. The server's answer has to be set up before this is called.
    ChatViewModel &typeAndSend(const QString &text)
    {
        ChatViewModel &chat = make(&serviceClient);
        chat.setInputText(text);
        chat.sendMessage();
        return chat;
    }
};

TEST_F(ChatSendEndToEndTest, AReplyIsShownSavedAndAnnouncedToSync)
{
    server.on("POST", u"/proxy/chat/completions"_s, ScriptedReply::json(200, completion(u"Hi! How can I help?"_s)));

    ChatViewModel &chat = typeAndSend(u"Hello"_s);
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));

    ASSERT_EQ(server.requestCount(), 1);
    const QJsonObject body = server.requests().at(0).json().object();
    EXPECT_EQ(body[u"model"_s].toString(), rawValue(chat.selectedModel()));
    const QJsonArray sent = body[u"messages"_s].toArray();
    // The user's text must be the last message; others may come before it, so the list is not
    // compared as a whole.
    EXPECT_EQ(sent.last()[u"content"_s].toString(), u"Hello"_s);

    EXPECT_FALSE(chat.errorMessage().has_value());
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(1).content, u"Hi! How can I help?"_s);
    const QUuid id = *chat.currentConversationID();
    const auto saved = otherStore().conversation(id);
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->messages.size(), 2);
    EXPECT_EQ(saved->messages.at(1).content, u"Hi! How can I help?"_s);
    EXPECT_EQ(saved->title, u"Hello"_s);
    // The saved conversation is queued for sync under its own id, which shows that saving it also
    // told sync about it.
    EXPECT_TRUE(sync.hasPendingPush(id));
    // The counter rises with a completed reply; the stopped request in the next test leaves it at
    // 0.
    EXPECT_EQ(session.modelCalls(), 1);
}

TEST_F(ChatSendEndToEndTest, StopEndsARequestInFlight)
{
    // The server takes the request but doesn't answer, so only the stop can end the loading.
    server.on("POST", u"/proxy/chat/completions"_s, ScriptedReply::hang());

    ChatViewModel &chat = typeAndSend(u"Tell me a long story"_s);
    // Without this wait the stop could come before the request had left, and the test would not
    // cover one in flight.
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(chat.isLoading());
    chat.stopRun();
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));

    EXPECT_EQ(chat.errorMessage(), u"Stopped."_s);
    EXPECT_EQ(chat.runningTask(), std::nullopt);
    // Only the prompt is left, since no part of a reply had arrived.
    ASSERT_EQ(chat.messages().size(), 1);
    const auto saved = otherStore().conversation(*chat.currentConversationID());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->messages.size(), 1);
    EXPECT_EQ(session.modelCalls(), 0);
}

} // namespace

namespace {

// Three typed lines give three answers, but /help and /privacy are answered locally, so only the
// question reaches the server.
TEST_F(ChatSendEndToEndTest, LocalExchangesAreSavedButNeverSent)
{
    server.on("POST", u"/proxy/chat/completions"_s, ScriptedReply::json(200, completion(u"Done."_s)));
    ChatViewModel &chat = make(&serviceClient);
    chat.setMode(AppMode::Code);
    // There is no wait between the lines. That works because the two commands finish at once, and
    // the only line that starts a run comes last.
    for (const QString &typed : {u"/help"_s, u"/privacy"_s, u"What does main.cpp do?"_s}) {
        chat.setInputText(typed);
        chat.sendMessage();
    }
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    EXPECT_FALSE(chat.errorMessage());

    ASSERT_EQ(server.requestCount(), 1);
    const QJsonArray sent = server.requests().at(0).json().object()[u"messages"_s].toArray();
    for (const auto &message : sent) {
        // Checks for the typed commands and also for the headings of their answers, as either
        // would show that a local exchange had leaked into the request.
        const QString content = message[u"content"_s].toString();
        EXPECT_FALSE(content == u"/help"_s || content == u"/privacy"_s || content.contains(u"**All commands**"_s)
                     || content.contains(u"**Privacy**"_s))
            << content.toStdString();
    }
    ASSERT_EQ(chat.messages().size(), 6);
    // The title comes from the first real question, not from "/help", although that was typed
    // first.
    EXPECT_EQ(chat.currentTitle(), u"What does main.cpp do?"_s);
    // A new store over the same persistence, so what it finds was really saved and not just held
    // by the chat.
    ChatStore second(nullptr, false, ChatStoreServices{persistence.get(), &auth, &sync});
    const auto saved = second.conversation(*chat.currentConversationID());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->messages.size(), 6);
    // Lines and answers alternate, so the second typed line is at index 2 and the answer to the
    // third at index 5.
    EXPECT_EQ(saved->messages.at(2).content, u"/privacy"_s);
    EXPECT_EQ(saved->messages.at(5).content, u"Done."_s);

    chat.setInputText(u"/new"_s);
    chat.sendMessage();
    // Checked without waiting, because /new takes effect inside sendMessage().
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_FALSE(chat.currentConversationID());
}

} // namespace
