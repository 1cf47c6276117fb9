// /rename, /resume, /retry and /copy through the real view model.
#include "ChatFixture.h"

#include "commands/EnglishLocale.h"

using namespace Qt::StringLiterals;

namespace {

// Types slash commands into a Code-mode view model and checks the line that comes back, together
// with what the stores, the transcript or the recorded clipboard then hold. Each test seeds its
// chats through the fixture, opens one on a model from codeChat() and sends text with type(). A
// later codeChat() destroys the earlier model, so a reference from the earlier call must not be
// used after it.
class ConversationCommandsTest : public ChatFixture
{
protected:
    // The old view model is destroyed before the services for the next one are gathered. Copied
    // text lands in copiedTexts, which belongs to the fixture and so keeps its entries when the
    // model is replaced.
    ChatViewModel &codeChat()
    {
        model.reset();
        ChatViewModel::Services withClipboard = services();
        withClipboard.copyText = [this](const QString &text) { copiedTexts.append(text); };
        model = std::make_unique<ChatViewModel>(withClipboard);
        model->setMode(AppMode::Code);
        return *model;
    }

    // Waiting for loading to end lets /retry finish its model answer before the caller looks. The
    // result is a null string when the transcript is empty, as after a /resume that only raises
    // the picker.
    static QString type(ChatViewModel &chat, const QString &text)
    {
        chat.setInputText(text);
        chat.syncTypedCommand();
        chat.sendMessage();
        EXPECT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
        return chat.messages().isEmpty() ? QString() : chat.messages().last().content;
    }

    EnglishLocale english;
    QStringList copiedTexts;
};

TEST_F(ConversationCommandsTest, RenameNamesTheStoredChat)
{
    const Conversation conversation = stored({said(u"Fix the build"_s), said(u"Done."_s, MessageRole::Assistant)});
    ChatViewModel &chat = codeChat();
    chat.select(conversation.id);
    // Spaces and a tab count as no argument, so the current title is reported and no custom title
    // is set.
    EXPECT_EQ(type(chat, u"/rename  \t"_s), u"This conversation is “Fix the build”. /rename <new title> to change it."_s);
    EXPECT_FALSE(chat.customTitle());

    // The title is 99 letters plus one emoji of two code points, 103 UTF-16 units in all. Only the
    // first 80 letters may survive, in the reply, the window and the store alike.
    const QString title = QString(99, u'x') + u"👍🏽"_s;
    EXPECT_EQ(type(chat, u"/rename "_s + title), u"Renamed to “"_s + QString(80, u'x') + u"”."_s);
    EXPECT_EQ(chat.currentTitle(), QString(80, u'x'));
    EXPECT_EQ(otherStore().conversation(conversation.id)->customTitle, QString(80, u'x'));
}

TEST_F(ConversationCommandsTest, RenamingATerminalChatKeepsTurnsAddedSinceItOpened)
{
    const TerminalChat chat = terminalChat(u"Q1"_s);
    ChatViewModel &view = codeChat();
    view.openTerminalChat(chat);
    // This turn reaches the file after the view took its copy of the chat. A rename that wrote the
    // view's copy back would leave one turn instead of two.
    terminalChats.append({TerminalChat::Turn{u"assistant"_s, u"added by the terminal"_s, std::nullopt,
                                             TerminalChat::currentDate(), std::nullopt}},
                         chat.id);
    EXPECT_EQ(type(view, u"/rename Release work"_s), u"Renamed to “Release work”. The terminal shows the new name too."_s);
    const auto written = terminalChats.chat(chat.id);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->title, u"Release work"_s);
    EXPECT_TRUE(written->namedByUser);
    ASSERT_EQ(written->turns.size(), 2);
    EXPECT_EQ(written->turns.at(1).content, u"added by the terminal"_s);
    EXPECT_EQ(view.currentTitle(), u"Release work"_s);
}

// A terminal chat without turns (all rewound, say) is renamed in its file like any other; once its
// file is gone, the window does not claim the terminal shows the name.
TEST_F(ConversationCommandsTest, RenamingATerminalChatWithoutTurns)
{
    TerminalChat chat = terminalChat(u"Q1"_s);
    chat.turns.clear();
    terminalChats.save(chat, true);
    ChatViewModel &view = codeChat();
    view.openTerminalChat(chat);
    EXPECT_EQ(type(view, u"/rename Empty for now"_s), u"Renamed to “Empty for now”. The terminal shows the new name too."_s);
    const auto written = terminalChats.chat(chat.id);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->title, u"Empty for now"_s);
    EXPECT_TRUE(written->namedByUser);
    EXPECT_TRUE(written->turns.isEmpty());

    terminalChats.remove(chat.id);
    // The same view still has the chat open, so its title changes, but the rename must not bring
    // the removed file back.
    EXPECT_EQ(type(view, u"/rename Gone"_s), u"Renamed to “Gone”."_s);
    EXPECT_FALSE(terminalChats.chat(chat.id));
    EXPECT_EQ(view.currentTitle(), u"Gone"_s);
}

TEST_F(ConversationCommandsTest, ResumeOpensARowOrTheSheetAndLeavesNoLine)
{
    ChatViewModel &empty = codeChat();
    EXPECT_EQ(type(empty, u"/resume"_s), u"No saved conversations yet."_s);

    QList<QUuid> ids;
    for (int i = 1; i <= 5; ++i)
        ids.append(stored({said(u"Chat %1"_s.arg(i))}, u"Chat %1"_s.arg(i)).id);
    ChatViewModel &chat = codeChat();
    const QList<ChatViewModel::RecentChat> rows = chat.recentChats(15);
    ASSERT_EQ(rows.size(), 5);
    // With five rows, 0 and 6 lie just outside the range, "two" is no number, and the last value
    // is 2^63, one above the largest signed 64-bit integer. Each must fall back to the picker.
    for (const QString &typed : {u"/resume 0"_s, u"/resume 6"_s, u"/resume two"_s, u"/resume"_s, u"/resume 9223372036854775808"_s}) {
        SCOPED_TRACE(typed.toStdString());
        // Cleared on each pass, or the flag left by the previous text would satisfy the check
        // below.
        chat.setResumePickerPending(false);
        type(chat, typed);
        EXPECT_TRUE(chat.resumePickerPending());
        EXPECT_TRUE(chat.messages().isEmpty());
        EXPECT_TRUE(chat.inputText().isEmpty());
    }
    chat.setResumePickerPending(false);
    // A leading plus sign is accepted and rows count from 1, so +3 opens the row at index 2.
    type(chat, u"/resume +3"_s);
    EXPECT_FALSE(chat.resumePickerPending());
    EXPECT_EQ(chat.currentConversationID(), rows.at(2).id);
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_FALSE(chat.messages().at(0).isLocal);
}

TEST_F(ConversationCommandsTest, RetrySendsTheFirstFivePicturesAgain)
{
    QStringList pictures;
    for (int i = 0; i < 7; ++i)
        pictures.append(u"picture-%1.png"_s.arg(i));
    ChatMessage withPictures = said(u"Look"_s);
    withPictures.attachments = pictures;
    ChatMessage picturesOnly = said(QString());
    picturesOnly.attachments = pictures.mid(0, 2);
    const struct {
        const char *name;
        ChatMessage prompt;
        QStringList resent;
    } rows[] = {
        {"seven pictures", withPictures, pictures.mid(0, 5)},
        {"pictures only", picturesOnly, pictures.mid(0, 2)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The trailing local /help is also a user message; /retry has to step back over it to the
        // last prompt that really went to the model.
        const Conversation conversation =
            stored({said(u"Before"_s), said(u"Fine."_s, MessageRole::Assistant), row.prompt,
                    said(u"Seen."_s, MessageRole::Assistant), said(u"/help"_s, MessageRole::User, true)});
        ChatViewModel &chat = codeChat();
        chat.setSelectedModel(AIModel::ClaudeOpus55);
        chat.select(conversation.id);
        client.replies = {ScriptedModelClient::answer(u"Again."_s)};
        type(chat, u"/retry"_s);
        const auto resent = std::find_if(chat.messages().cbegin(), chat.messages().cend(), [](const ChatMessage &m) {
            return m.role == MessageRole::User && !m.isLocal && !m.attachments.isEmpty();
        });
        ASSERT_NE(resent, chat.messages().cend());
        EXPECT_EQ(resent->content, row.prompt.content);
        EXPECT_EQ(resent->attachments, row.resent);
        EXPECT_NE(resent->id, row.prompt.id);
        // The earlier exchange stays; the retried one is there once.
        EXPECT_EQ(chat.messages().at(0).content, u"Before"_s);
        // Retrying replaces the old answer: the scripted reply is "Again.", so no "Seen." may
        // remain.
        EXPECT_EQ(std::count_if(chat.messages().cbegin(), chat.messages().cend(),
                                [](const ChatMessage &m) { return m.content == u"Seen."_s; }),
                  0);
    }
}

TEST_F(ConversationCommandsTest, CopyTakesTheLastModelAnswer)
{
    ChatViewModel &empty = codeChat();
    EXPECT_EQ(type(empty, u"/copy"_s), u"No answer to copy yet."_s);
    // The /copy reply is already in this chat, yet such local lines give /retry nothing to send.
    EXPECT_EQ(type(empty, u"/retry"_s), u"Nothing to retry yet."_s);

    // Behind the real answer stand an empty answer and two local lines, and /copy has to pass over
    // all three.
    const Conversation conversation =
        stored({said(u"Q"_s), said(u"The answer: 1,234 u\u0308"_s, MessageRole::Assistant), said(u""_s, MessageRole::Assistant),
                said(u"/help"_s, MessageRole::User, true), said(u"Commands…"_s, MessageRole::Assistant, true)});
    ChatViewModel &chat = codeChat();
    chat.select(conversation.id);
    // The u and its combining diaeresis count as one character: 12 for "The answer: ", 5 for
    // "1,234", a space and the accented letter make 19, though the copied string has 20 UTF-16
    // units.
    EXPECT_EQ(type(chat, u"/copy"_s), u"Copied 19 characters."_s);
    // Exactly one entry also shows that the /copy in the empty chat put nothing on the clipboard.
    EXPECT_EQ(copiedTexts, QStringList{u"The answer: 1,234 u\u0308"_s});
    EXPECT_EQ(chat.messages().at(chat.messages().size() - 2).content, u"/copy"_s);

    const Conversation single = stored({said(u"Q"_s), said(u"7"_s, MessageRole::Assistant)});
    chat.select(single.id);
    EXPECT_EQ(type(chat, u"/copy"_s), u"Copied 1 characters."_s);
}

} // namespace
