/*
 * Checks how the chat window and the stored conversations stay in step while chats are opened,
 * saved, deleted and written to from elsewhere. Lines enter through deliver(), which takes a
 * conversation id or nullopt for a shown chat that has none yet; persist() then stores the shown
 * chat, assigns its id and derives its title. Runs are tied to a conversation and to the view
 * model, and end when either goes away. The last tests cover photos waiting in the composer and
 * the history handed to a cloud task.
 */
#include "ChatFixture.h"

#include "store/CloudTask.h"
#include "store/GeneratedImageStore.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

class ChatConversationsTest : public ChatFixture
{
};

// Selecting the conversation that is already open must do nothing: loading it again would lose the
// notice and any line not yet written.
TEST_F(ChatConversationsTest, SelectingTheOpenConversationKeepsUnsavedState)
{
    ChatViewModel &chat = make();
    const Conversation conversation = stored({said(u"first"_s)});
    chat.select(conversation.id);
    ASSERT_EQ(chat.currentConversationID(), conversation.id);
    chat.deliver(said(u"not saved yet"_s, MessageRole::Assistant), conversation.id);
    chat.setErrorMessage(u"a notice"_s);

    chat.select(conversation.id);
    EXPECT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.errorMessage(), u"a notice"_s);
}

// The same id is ignored in Chat mode and opens the terminal chat in Code mode, so the mode has to
// be set before select().
TEST_F(ChatConversationsTest, TerminalChatsOpenBySelectionOnlyInCodeMode)
{
    ChatViewModel &chat = make();
    const TerminalChat terminal = terminalChat(u"from the terminal"_s);
    chat.select(terminal.id);
    EXPECT_FALSE(chat.currentConversationID());
    EXPECT_FALSE(chat.terminalChat());

    chat.setMode(AppMode::Code);
    chat.select(terminal.id);
    EXPECT_EQ(chat.currentConversationID(), terminal.id);
    ASSERT_TRUE(chat.terminalChat());
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().constFirst().content, u"from the terminal"_s);

    // An id that names nothing changes nothing.
    chat.select(QUuid::createUuid());
    EXPECT_EQ(chat.currentConversationID(), terminal.id);
}

// On an empty chat newChat() emits neither signal and leaves the notice alone. On a chat with
// content it clears messages, id, notice and custom title together.
TEST_F(ChatConversationsTest, NewChatOnAnEmptyChatOnlyDrawsAGreeting)
{
    ChatViewModel &chat = make();
    QSignalSpy messages(&chat, &ChatViewModel::messagesChanged);
    QSignalSpy current(&chat, &ChatViewModel::currentConversationIDChanged);
    chat.setErrorMessage(u"kept"_s);
    chat.newChat();
    EXPECT_EQ(messages.size(), 0);
    EXPECT_EQ(current.size(), 0);
    EXPECT_EQ(chat.errorMessage(), u"kept"_s);

    chat.deliver(said(u"something"_s), std::nullopt);
    // Stores the chat, so that newChat() has an id to drop as well as messages.
    chat.persist(false);
    chat.setCustomTitle(u"Named"_s);
    chat.newChat();
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_FALSE(chat.currentConversationID());
    EXPECT_FALSE(chat.errorMessage());
    EXPECT_FALSE(chat.customTitle());
}

// Deleting another conversation leaves the window as it is. Deleting the open one empties it and
// drops its custom title, but unlike newChat() keeps the notice on show.
TEST_F(ChatConversationsTest, DeletingAConversationThatIsNotOpenLeavesTheWindow)
{
    ChatViewModel &chat = make();
    const Conversation other = stored({said(u"other"_s)});
    chat.deliver(said(u"open one"_s), std::nullopt);
    chat.persist(false);
    const QUuid open = *chat.currentConversationID();

    chat.deleteConversation(other.id);
    EXPECT_FALSE(chat.store().conversation(other.id));
    EXPECT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.currentConversationID(), open);

    chat.setCustomTitle(u"Mine"_s);
    chat.setErrorMessage(u"still shown"_s);
    chat.deleteConversation(open);
    EXPECT_FALSE(chat.store().conversation(open));
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_FALSE(chat.currentConversationID());
    EXPECT_FALSE(chat.customTitle());
    EXPECT_EQ(chat.errorMessage(), u"still shown"_s);

    // The next chat gets a title of its own.
    chat.deliver(said(u"a fresh start"_s), std::nullopt);
    chat.persist(false);
    // Had the custom title outlived the deleted chat, this one would be stored as "Mine".
    EXPECT_EQ(chat.store().conversation(*chat.currentConversationID())->title, u"a fresh start"_s);
}

// The task sleeps for an hour, so within the test's wait only cancellation can end it.
TEST_F(ChatConversationsTest, DeletingTheRunsConversationStopsTheRun)
{
    ChatViewModel &chat = make();
    chat.runTask(u"/wait"_s, false, [](CancellationToken token) -> QCoro::Task<> {
        co_await sleepFor(std::chrono::hours(1), token);
    });
    ASSERT_TRUE(chat.isLoading());
    chat.deleteConversation(*chat.runConversationID());
    // Loading ends once the cancelled coroutine has unwound, which need not have happened when
    // deleteConversation() returns.
    EXPECT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    EXPECT_FALSE(chat.runningTask());
}

TEST_F(ChatConversationsTest, AWindowThatGoesAwayStopsItsRun)
{
    ChatViewModel &chat = make();
    // Captured by reference: it has to outlive the coroutine, which is still running when the view
    // model is destroyed.
    bool stopped = false;
    chat.runTask(u"/wait"_s, false, [&stopped](CancellationToken token) -> QCoro::Task<> {
        try {
            co_await sleepFor(std::chrono::hours(1), token);
        } catch (const CancelledError &) {
            stopped = true;
            // Passed on so that the run itself also ends as cancelled and not as completed.
            throw;
        }
    });
    model.reset();
    EXPECT_TRUE(testsupport::waitUntil([&stopped] { return stopped; }));
}

// The saved title follows the same 44-character rule as the shown one, but differs for a chat
// whose user lines are all local: that is saved as `/help`, while currentTitle() gives "New Chat".
// Without any user line the default is used.
TEST_F(ChatConversationsTest, PersistDerivesTheTitle)
{
    const QString fortyFour(44, u'x');
    struct Row {
        const char *name;
        QList<ChatMessage> messages;
        std::optional<QString> customTitle;
        QString title;
    };
    // The long rows pin down how characters are counted. `ab` and a blank 14 times is 42
    // characters, and another `ab` makes 44. With Windows breaks only the line feed becomes a
    // blank; the carriage return stays and counts. Each thumb is four UTF-16 units but one visible
    // character, so 44 thumbs are kept and none is cut in half.
    const Row rows[] = {
        {"blanks and a line feed", {said(u"  two\nlines \n"_s)}, std::nullopt, u"two lines"_s},
        {"45 characters", {said(fortyFour + u"y"_s)}, std::nullopt, fortyFour + u"…"_s},
        {"44 characters", {said(fortyFour)}, std::nullopt, fortyFour},
        {"first user line local", {said(u"/help"_s, MessageRole::User, true), said(u"the real one"_s)}, std::nullopt,
         u"the real one"_s},
        {"only local user lines", {said(u"/help"_s, MessageRole::User, true)}, std::nullopt, u"/help"_s},
        {"assistant only", {said(u"hello"_s, MessageRole::Assistant)}, std::nullopt, u"New Chat"_s},
        {"custom title", {said(u"hello"_s, MessageRole::Assistant)}, u"Named by me"_s, u"Named by me"_s},
        {"a million characters", {said(u"  "_s + u"ab\n"_s.repeated(333'334) + u"  "_s)}, std::nullopt,
         u"ab "_s.repeated(14) + u"ab…"_s},
        {"many Windows line breaks", {said(u"a\r\n"_s.repeated(400))}, std::nullopt,
         u"a\r "_s.repeated(14) + u"a\r…"_s},
        {"wide characters", {said(u"👍🏽"_s.repeated(400'000))}, std::nullopt, u"👍🏽"_s.repeated(44) + u"…"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = make();
        for (const auto &message : row.messages)
            chat.deliver(message, std::nullopt);
        chat.setCustomTitle(row.customTitle);
        // Forced, because the row with nothing but a local line would otherwise not be stored and
        // would have no title to check.
        chat.persist(true);
        ASSERT_TRUE(chat.currentConversationID());
        const auto saved = chat.store().conversation(*chat.currentConversationID());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->title, row.title);
        EXPECT_EQ(saved->customTitle, row.customTitle);
    }
}

// A new chat of local lines gets no id until a save is forced. Once it has one, ordinary saves go
// to the same conversation, local lines included: two of them plus "more" make 3.
TEST_F(ChatConversationsTest, ANewChatOfLocalLinesWaitsForAForcedSave)
{
    ChatViewModel &chat = make();
    chat.deliver(said(u"/diagnostics"_s, MessageRole::User, true), std::nullopt);
    chat.deliver(said(u"All fine."_s, MessageRole::Assistant, true), std::nullopt);
    chat.persist(false);
    EXPECT_FALSE(chat.currentConversationID());
    EXPECT_TRUE(chat.store().recent(10).isEmpty());

    // Watching starts before the forced save, so the count of 1 shows that the later save did not
    // assign the id again.
    QSignalSpy assigned(&chat, &ChatViewModel::currentConversationIDChanged);
    chat.persist(true);
    ASSERT_TRUE(chat.currentConversationID());
    const QUuid id = *chat.currentConversationID();
    chat.deliver(said(u"more"_s), std::nullopt);
    chat.persist(false);
    EXPECT_EQ(chat.currentConversationID(), id);
    EXPECT_EQ(assigned.size(), 1);
    EXPECT_EQ(chat.store().conversation(id)->messages.size(), 3);
    // The fixture delays pushes by an hour, so the announced change can still be seen as pending.
    EXPECT_TRUE(sync.hasPendingPush(id));
}

// A terminal chat has its own store, so even a forced save must not copy it into the
// conversations, where it would appear a second time.
TEST_F(ChatConversationsTest, ATerminalChatIsNeverStoredAsAConversation)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    const TerminalChat terminal = terminalChat();
    chat.select(terminal.id);
    chat.deliver(said(u"an answer"_s, MessageRole::Assistant), terminal.id);
    chat.persist(true);
    EXPECT_FALSE(chat.store().conversation(terminal.id));
    EXPECT_TRUE(chat.store().recent(10).isEmpty());
}

// A line for a conversation that is not open goes straight to the store and leaves the window
// alone. A notice for such a conversation is not shown, and lastError() stays empty too.
TEST_F(ChatConversationsTest, DeliverAndReportFollowTheTargetConversation)
{
    ChatViewModel &chat = make();
    const Conversation other = stored({said(u"elsewhere"_s)});
    // No id on either side: the shown chat has none yet, so nullopt means this chat.
    chat.deliver(said(u"shown"_s), std::nullopt);
    ASSERT_EQ(chat.messages().size(), 1);

    chat.deliver(said(u"for the other"_s, MessageRole::Assistant), other.id);
    EXPECT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.store().conversation(other.id)->messages.size(), 2);

    chat.report(u"not shown"_s, other.id);
    EXPECT_FALSE(chat.errorMessage());
    EXPECT_FALSE(chat.lastError());
    chat.report(u"shown"_s, std::nullopt);
    EXPECT_EQ(chat.errorMessage(), u"shown"_s);
}

// A message holds 5 photos. With 3 waiting and 4 offered, 2 are taken and a notice tells of the
// limit; unreadable files are counted in a notice of their own and do not stop the readable ones.
// When all 5 places are taken beforehand, nothing is added and no notice appears.
TEST_F(ChatConversationsTest, AttachingPhotosKeepsToTheLimit)
{
    struct Row {
        const char *name;
        int pending;
        int readable;
        int unreadable;
        int attached;
        std::optional<QString> notice;
    };
    const Row rows[] = {
        {"more than the free slots", 3, 4, 0, 5, u"Only 5 photos fit in one message."_s},
        {"one unreadable", 0, 1, 1, 1, u"That file could not be read as a photo."_s},
        {"two unreadable", 0, 0, 2, 0, u"2 files could not be read as photos."_s},
        {"full", 5, 2, 0, 5, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = make();
        // The same path repeated: each mention takes a place of its own, even though the file is
        // the same.
        chat.attachPhotos(QStringList(row.pending, photoFile()));
        ASSERT_EQ(chat.pendingAttachments().size(), row.pending);
        QStringList files(row.readable, photoFile());
        files += QStringList(row.unreadable, textFile());
        chat.attachPhotos(files);
        EXPECT_EQ(chat.pendingAttachments().size(), row.attached);
        EXPECT_EQ(chat.errorMessage(), row.notice);
    }
}

TEST_F(ChatConversationsTest, AnAttachedPhotoIsAnUprightJpegWithinTheSideLimit)
{
    ChatViewModel &chat = make();
    chat.attachPhotos({photoFile(3136, 1000)});
    ASSERT_EQ(chat.pendingAttachments().size(), 1);
    const QString name = chat.pendingAttachments().constFirst();
    EXPECT_TRUE(name.endsWith(u".jpg"_s));
    const QImage image(*GeneratedImageStore::filePath(name), "JPEG");
    // The longer side is brought down to 1568 and the shorter follows in proportion: 3136 x 1000
    // is halved to 1568 x 500.
    EXPECT_EQ(image.size(), QSize(1568, 500));
}

TEST_F(ChatConversationsTest, RemovingAnAttachmentRemovesEveryEntryAndTheFile)
{
    ChatViewModel &chat = make();
    chat.attachPhotos({photoFile()});
    const QString name = chat.pendingAttachments().constFirst();
    // The same stored name twice, as putting a sent message's photos back can leave it.
    chat.setPendingAttachments({name, name});
    // One call has to remove both entries, since the file goes with them and a remaining entry
    // would name a file that no longer exists.
    chat.removeAttachment(name);
    EXPECT_TRUE(chat.pendingAttachments().isEmpty());
    EXPECT_FALSE(QFile::exists(*GeneratedImageStore::filePath(name)));
}

// The history runs up to and including the last message that equals the task's prompt. Here
// "again" stands at index 0 and 2, so 3 messages are returned and "answer 2" is left out; stopping
// at the first match would give 1.
TEST_F(ChatConversationsTest, SavedHistoryEndsAtTheLatestMatchingPrompt)
{
    ChatViewModel &chat = make();
    const Conversation conversation = stored({said(u"again"_s), said(u"answer"_s, MessageRole::Assistant),
                                              said(u"again"_s), said(u"answer 2"_s, MessageRole::Assistant)});
    CloudTask task(u"again"_s, u"openai/gpt-oss-120b"_s, conversation.id, u"device"_s);
    const auto history = chat.savedHistory(task);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->size(), 3);

    task.setPrompt(u"never asked"_s);
    EXPECT_FALSE(chat.savedHistory(task));
    task.setConversationID(std::nullopt);
    EXPECT_FALSE(chat.savedHistory(task));
    // The prompt matches again, so the unknown conversation id is the sole reason for the empty
    // result.
    task.setPrompt(u"again"_s);
    task.setConversationID(QUuid::createUuid());
    EXPECT_FALSE(chat.savedHistory(task));
}

} // namespace
