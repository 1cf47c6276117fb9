/*
 * Exercises the background send, where sendToCloud() takes the composer's text, returns without
 * starting a run, and adds the reply to the conversation once it arrives. Tests queue replies in
 * the scripted client, send, and then wait for a message, a stored conversation or an error line,
 * as nothing has arrived when the call returns. The rest covers when the send is refused and what
 * a refusal leaves untouched.
 */
#include "ChatFixture.h"

#include "access/OpenRouterError.h"
#include "agents/AsyncTaskManager.h"

using namespace Qt::StringLiterals;

namespace {

class ChatBackgroundTest : public ChatFixture
{
};

TEST_F(ChatBackgroundTest, ReasonsTheBackgroundSendIsNotOffered)
{
    struct Row {
        const char *name;
        AppMode mode;
        bool photo;
        bool voduzo;
        std::optional<QString> reason;
    };
    // Some rows meet several reasons at once and so fix their order: the video row also has a
    // photo and Voduzo on, yet names the mode, and the attached photo row names the photo before
    // Voduzo.
    const Row rows[] = {
        {"code", AppMode::Code, false, false, u"Background tasks are not available in Vantry Code."_s},
        {"photo", AppMode::Photo, false, false, u"Background tasks are not available in Vantry Photo."_s},
        {"video", AppMode::Video, true, true, u"Background tasks are not available in Vantry Video."_s},
        {"attached photo", AppMode::Chat, true, true, u"Photos can't go to a background task. Send it here instead."_s},
        {"voduzo on", AppMode::Chat, false, true, u"Turn off Voduzo Mode to run a background task."_s},
        {"plain chat", AppMode::Chat, false, false, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = make();
        chat.setVoduzoChosen(row.voduzo);
        if (row.photo)
            chat.setPendingAttachments({u"photo.jpg"_s});
        chat.setMode(row.mode);
        EXPECT_EQ(chat.cloudDisabledReason(), row.reason);
        // The send is offered exactly when there is no reason against it.
        EXPECT_EQ(chat.canUseCloud(), !row.reason);
    }
}

TEST_F(ChatBackgroundTest, SendsTheTextAndPostsTheReplyWithoutARun)
{
    ChatViewModel &chat = make();
    chat.setSelectedModel(AIModel::Mix);
    chat.setInputText(u"  summarise the news \n"_s);
    client.replies = {ScriptedModelClient::answer(u"Here is the summary."_s)};
    chat.sendToCloud();
    // Checked before any waiting: the chat is not loading, the composer is empty and the
    // conversation already exists, so the user can carry on while the reply is pending.
    EXPECT_FALSE(chat.isLoading());
    EXPECT_TRUE(chat.inputText().isEmpty());
    ASSERT_TRUE(chat.currentConversationID());
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return chat.messages().size() == 2; }));

    ASSERT_EQ(client.chats.size(), 1);
    // The selected entry is not itself sent to the client: the request goes to the direct model
    // behind it, and the reply is marked with that same model. No effort is passed.
    EXPECT_EQ(client.chats[0].first, AIModel::ClaudeSonnet5); // Vor's direct model
    EXPECT_EQ(client.efforts[0], std::nullopt);
    EXPECT_EQ(client.chats[0].second.last().content, u"summarise the news"_s);
    EXPECT_EQ(chat.messages()[0].content, u"summarise the news"_s);
    EXPECT_EQ(chat.messages()[1].content, u"Here is the summary."_s);
    EXPECT_EQ(chat.messages()[1].respondingModel, AIModel::ClaudeSonnet5);
    // The reply must be saved and not only shown.
    const auto stored = chat.store().conversation(*chat.currentConversationID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->messages.size(), 2);
}

TEST_F(ChatBackgroundTest, ReplyForAnotherConversationIsStoredThere)
{
    ChatViewModel &chat = make();
    const Conversation other = stored({said(u"elsewhere"_s)});
    // Holds the reply back long enough for the other conversation to be opened first.
    client.delay = std::chrono::milliseconds(50);
    client.replies = {ScriptedModelClient::answer(u"Later reply."_s)};
    chat.setInputText(u"question"_s);
    chat.sendToCloud();
    // Taken before the switch below, after which the current ID is that of the other conversation.
    const auto origin = chat.currentConversationID();
    ASSERT_TRUE(origin);
    chat.select(other.id);
    // Watches the store, because the reply must not appear in the messages now on screen. Two
    // messages mean that the question and its reply are both there.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto first = chat.store().conversation(*origin);
        return first && first->messages.size() == 2;
    }));
    EXPECT_EQ(chat.messages().size(), 1);
    chat.select(*origin);
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages()[1].content, u"Later reply."_s);
}

// The two refusals differ: blank text does nothing and leaves an older error line standing, while
// a photo replaces that line with a reason. The typed text is kept for the photo case, so it can
// be sent normally.
TEST_F(ChatBackgroundTest, NothingGoesWithAnEmptyComposerOrAPhoto)
{
    ChatViewModel &chat = make();
    chat.setErrorMessage(u"old line"_s);
    chat.setInputText(u"  \n"_s);
    chat.sendToCloud();
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_EQ(chat.errorMessage(), u"old line"_s);

    chat.setInputText(u"describe this"_s);
    chat.setPendingAttachments({u"photo.jpg"_s});
    chat.sendToCloud();
    EXPECT_EQ(chat.errorMessage(), u"Background tasks take text only. Remove the photo, or send it normally."_s);
    EXPECT_EQ(chat.inputText(), u"describe this"_s);
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_TRUE(client.chats.isEmpty());
}

TEST_F(ChatBackgroundTest, ASendClearsTheLastFailureLine)
{
    ChatViewModel &chat = make();
    const OpenRouterError failure(OpenRouterError::HttpError{500, u"Down"_s});
    // The first send fails and the second gets a reply, which the test does not wait for.
    client.replies = {ScriptedModelClient::failure(failure), ScriptedModelClient::answer(u"fine"_s)};
    chat.setInputText(u"one"_s);
    chat.sendToCloud();
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return chat.errorMessage().has_value(); }));
    EXPECT_EQ(chat.errorMessage(), u"Background task failed: "_s + failure.errorDescription());
    // After a failure only the question is there: the error goes to the error line and not into
    // the conversation.
    EXPECT_EQ(chat.messages().size(), 1);
    chat.setInputText(u"two"_s);
    chat.sendToCloud();
    // Checked as soon as the call returns, so it is the send itself that clears the line and not
    // the reply to it.
    EXPECT_EQ(chat.errorMessage(), std::nullopt);
}

} // namespace
