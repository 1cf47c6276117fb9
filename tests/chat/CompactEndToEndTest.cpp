// Compaction, context, memory and retry through the real view model, model client and fake server.
#include "ServedChatFixture.h"

#include "commands/ContextReplies.h"

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;

namespace {

// The tests work in steps: set the server's answer, type a prompt or command, then look at the
// request it caused. Requests are numbered from zero over the whole test, so a command that sends
// none leaves the numbering as it was.
class CompactEndToEndTest : public ServedChatFixture
{
protected:
    ChatViewModel &codeChat()
    {
        ChatViewModel &chat = make(&serviceClient);
        chat.setMode(AppMode::Code);
        return chat;
    }

    // Sets the answer for the requests that follow, replacing the earlier one. Call it before
    // type(), which sends the prompt and waits for the run to end.
    void answerWith(const QString &text)
    {
        server.on("POST", u"/proxy/chat/completions"_s, ScriptedReply::json(200, completion(text)));
    }

    // Hides the fixture's type() and adds the wait, so the next step meets a settled chat. A
    // failed ASSERT leaves this helper but not the calling test.
    static void type(ChatViewModel &chat, const QString &text)
    {
        ChatFixture::type(chat, text);
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    }

    QJsonArray sentMessages(qsizetype request) const
    {
        return server.requests().at(request).json().object()[u"messages"_s].toArray();
    }

    static QJsonObject message(const QString &role, const QString &content)
    {
        return QJsonObject{{u"role"_s, role}, {u"content"_s, content}};
    }
};

// Requests 0 and 1 are prompts, 2 is the compaction and 3 is the first prompt after it. The
// summary must replace the older messages in what is sent, while the chat itself keeps them.
TEST_F(CompactEndToEndTest, LaterRequestsSendTheSummaryInPlaceOfWhatItCovers)
{
    ChatViewModel &chat = codeChat();
    answerWith(u"One"_s);
    type(chat, u"First"_s);
    answerWith(u"Two"_s);
    type(chat, u"Second"_s);
    ASSERT_EQ(server.requestCount(), 2);

    const QString summary = u"- Goal: ship\n- API names: fetchModels"_s;
    // Padded so that the comparison with the bare summary below also checks trimming.
    answerWith(u"  "_s + summary + u"\n"_s);
    type(chat, u"/compact keep the API names"_s);
    ASSERT_EQ(server.requestCount(), 3);
    // The whole body is compared, so an added key such as "tools" would fail. The conversation
    // travels between the instruction and a closing user message, and the typed command itself is
    // not sent.
    const QJsonObject expected{
        {u"model"_s, rawValue(chat.directModel())},
        {u"messages"_s,
         QJsonArray{message(u"system"_s, ContextReplies::compactInstruction(u"keep the API names"_s)),
                    message(u"user"_s, u"First"_s), message(u"assistant"_s, u"One"_s),
                    message(u"user"_s, u"Second"_s), message(u"assistant"_s, u"Two"_s),
                    message(u"user"_s, u"Write the summary now."_s)}},
    };
    EXPECT_EQ(server.requests().at(2).json().object(), expected);
    ASSERT_TRUE(chat.contextSummary());
    EXPECT_EQ(chat.contextSummary()->text, summary);
    // Index 4 follows First, One, Second and Two, which are still in the chat.
    EXPECT_EQ(chat.messages().at(4).content, u"/compact keep the API names"_s);
    // Just the start is compared, leaving the estimate after "~" open.
    EXPECT_TRUE(chat.messages().last().content.startsWith(u"**Compacted**\n\n2 exchanges (~"_s));
    EXPECT_EQ(chat.messages().at(0).content, u"First"_s);

    answerWith(u"Three"_s);
    type(chat, u"Third"_s);
    ASSERT_EQ(server.requestCount(), 4);
    QStringList contents;
    for (const auto &sent : sentMessages(3))
        contents.append(sent[u"content"_s].toString());
    EXPECT_TRUE(contents.contains(u"Summary of our conversation so far:\n\n"_s + summary));
    EXPECT_FALSE(contents.contains(u"First"_s));
    EXPECT_FALSE(contents.contains(u"Two"_s));
    EXPECT_FALSE(contents.contains(u"/compact keep the API names"_s));
    EXPECT_EQ(contents.last(), u"Third"_s);

    const QUuid id = *chat.currentConversationID();
    // A second store over the same persistence shows that the summary was saved, not just held by
    // the first view model.
    ChatStore second(nullptr, false, ChatStoreServices{persistence.get(), &auth, &sync});
    const auto saved = second.conversation(id);
    ASSERT_TRUE(saved && saved->contextSummary);
    EXPECT_EQ(saved->contextSummary->text, summary);

    ChatViewModel &reopened = codeChat();
    reopened.select(id);
    reopened.setInputText(u"/context"_s);
    reopened.syncTypedCommand();
    reopened.sendMessage();
    // Waits for the reply text itself instead of using type(), which watches isLoading() alone.
    ASSERT_TRUE(testsupport::waitUntil(
        [&reopened] { return reopened.messages().last().content.startsWith(u"**Context sent with each message**"_s); }));
    EXPECT_TRUE(reopened.messages().last().content.contains(u"(2 exchanges, after a /compact summary)"_s))
        << reopened.messages().last().content.toStdString();
    // Still 4, so reopening the chat and asking for /context cost no model request.
    EXPECT_EQ(server.requestCount(), 4);
}

// The note is written to a file in the workspace folder, so that folder is created and chosen
// before the command is typed.
TEST_F(CompactEndToEndTest, AMemoryNoteGoesWithTheNextPromptAndRetrySendsItAgain)
{
    const QString folder = home.file(u"project"_s);
    QDir().mkpath(folder);
    workspace.choose(folder);
    ChatViewModel &chat = codeChat();
    type(chat, u"/memory add use tabs"_s);
    EXPECT_EQ(chat.messages().last().content, u"Added to VANTRY.md in "_s + folder + u"."_s);

    answerWith(u"Formatted."_s);
    type(chat, u"Format main.cpp"_s);
    // One request for two inputs: adding the note did not go to the model.
    ASSERT_EQ(server.requestCount(), 1);
    const QJsonArray first = sentMessages(0);
    EXPECT_EQ(first.first()[u"role"_s].toString(), u"system"_s);
    // The note reaches the model as a list item inside the leading system message.
    EXPECT_TRUE(first.first()[u"content"_s].toString().contains(u"- use tabs"_s));

    answerWith(u"Formatted again."_s);
    type(chat, u"/retry"_s);
    ASSERT_EQ(server.requestCount(), 2);
    // The retried request ends with the original prompt, not with "/retry" or the earlier answer.
    EXPECT_EQ(sentMessages(1).last()[u"content"_s].toString(), u"Format main.cpp"_s);
    const auto shown = std::count_if(chat.messages().cbegin(), chat.messages().cend(),
                                     [](const ChatMessage &m) { return m.content == u"Format main.cpp"_s; });
    // The prompt is sent again but not shown twice.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(chat.messages().last().content, u"Formatted again."_s);
    // Read through another store, to check that the replaced answer "Formatted." is gone from the
    // saved conversation too.
    const auto saved = otherStore().conversation(*chat.currentConversationID());
    ASSERT_TRUE(saved);
    EXPECT_FALSE(std::any_of(saved->messages.cbegin(), saved->messages.cend(),
                             [](const ChatMessage &m) { return m.content == u"Formatted."_s; }));
}

} // namespace
