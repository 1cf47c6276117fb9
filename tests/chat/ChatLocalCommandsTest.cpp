/*
 * Pins down the wording of replies the chat writes by itself, and the conversation they land in.
 * The text builders describe, describeNew and list are called directly with hand-made values, so
 * each branch of the wording can be reached without a run. The other tests take a view model from
 * the fixture, start a local command and read back messages() and the store. Undo and diagnostics
 * are waited for, while the command listing is checked as soon as the call returns.
 */
#include "ChatFixture.h"

using namespace Qt::StringLiterals;

namespace {

class ChatLocalCommandsTest : public ChatFixture
{
};

TEST_F(ChatLocalCommandsTest, UndoReplies)
{
    UndoReport one;
    one.title = u"Tidy"_s;
    one.restored = {u"a.txt"_s};
    EXPECT_EQ(ChatViewModel::describe(one),
              u"Undid “Tidy”: put back **a.txt** as it was before.\n\nSend /undo again to go back one more task."_s);

    // With all three lists filled, the sections come in a fixed order: restored, skipped with
    // reasons, irreversible. Two restored names also switch "it was" to "they were".
    UndoReport mixed;
    mixed.title = u"Fix"_s;
    mixed.restored = {u"a.txt"_s, u"b.txt"_s};
    mixed.skipped = {UndoReport::Skipped{u"c.txt"_s, u"changed since"_s}};
    mixed.irreversible = {u"sent an email"_s};
    EXPECT_EQ(ChatViewModel::describe(mixed),
              u"Undid “Fix”: put back **a.txt** and **b.txt** as they were before.\n\nLeft alone:\n"
              "- **c.txt** — changed since\n\nThese can't be undone from here, so check them yourself:\n"
              "- sent an email\n\nSend /undo again to go back one more task."_s);

    // Skipped files with nothing restored count as a failed undo, whereas a report whose lists are
    // all empty still reads as "Undid".
    UndoReport skipped;
    skipped.title = u"Fix"_s;
    skipped.skipped = mixed.skipped;
    EXPECT_TRUE(ChatViewModel::describe(skipped).startsWith(u"Could not undo “Fix”: none of its files could be put back."_s));
    UndoReport nothing;
    nothing.title = u"Look"_s;
    EXPECT_TRUE(ChatViewModel::describe(nothing).startsWith(
        u"Undid “Look”. It changed no files, so there was nothing to put back."_s));
    // No report at all differs from an empty one: here there was no task to undo.
    EXPECT_EQ(ChatViewModel::describe(std::nullopt),
              u"There is nothing to undo in this chat: no task here has changed any files yet, or they have all been "
              "undone already."_s);
    EXPECT_EQ(ChatViewModel::list({u"a"_s, u"b"_s, u"c"_s}), u"**a**, **b** and **c**"_s);
    EXPECT_EQ(ChatViewModel::list({}), QString());
}

TEST_F(ChatLocalCommandsTest, NewCommandReplyQuotesEveryLine)
{
    CustomCommand command;
    command.name = u"tidy"_s;
    command.summary = u"Tidy up"_s;
    // The blank line matters: it must get its own "> " too, because in Markdown an unmarked line
    // would split the quote in two.
    command.instructions = u"First.\n\nSecond."_s;
    command.needsArgument = false;
    EXPECT_EQ(ChatViewModel::describeNew(command, true),
              u"Updated **/tidy** — Tidy up\n\nType /tidy in Vantry Code to use it; it needs nothing after it. "
              "This is what it tells the AI to do:\n\n> First.\n> \n> Second.\n\nTo remove it, right-click it in the / menu."_s);
    // The flag alone changes the usage sentence, and passing false as the second argument turns
    // "Updated" into "Made".
    command.needsArgument = true;
    EXPECT_TRUE(ChatViewModel::describeNew(command, false)
                    .startsWith(u"Made **/tidy** — Tidy up\n\nType /tidy in Vantry Code to use it, followed by what it "
                                "should work on."_s));
}

TEST_F(ChatLocalCommandsTest, ListingOwnCommandsAnswersWithLocalLines)
{
    ChatViewModel &chat = make();
    chat.setInputText(u"left over"_s);
    chat.listCustomCommands();
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(0).content, u"/command-creation"_s);
    EXPECT_TRUE(chat.messages().at(0).isLocal);
    EXPECT_TRUE(chat.messages().at(1).content.startsWith(u"You have no commands of your own yet."_s));
    EXPECT_TRUE(chat.messages().at(1).isLocal);
    EXPECT_TRUE(chat.inputText().isEmpty());
    // Local lines alone do not store a new chat.
    EXPECT_FALSE(chat.currentConversationID());

    CustomCommand mine;
    mine.name = u"tidy"_s;
    mine.summary = u"Tidy up"_s;
    // Saved after the view model was made, so the listing has to read the commands at call time.
    // The first listing filled indexes 0 and 1, which puts this reply at 3.
    customCommands.save(mine);
    chat.listCustomCommands();
    EXPECT_EQ(chat.messages().at(3).content,
              u"Your commands:\n\n- **/tidy** — Tidy up\n\nDescribe another after /command-creation. To remove one, "
              "right-click it in the / menu."_s);
}

TEST_F(ChatLocalCommandsTest, NothingToUndoIsALocalReply)
{
    ChatViewModel &chat = make();
    chat.runLocalCommand(CodeCommand::Undo, QString());
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return chat.messages().size() == 2; }));
    EXPECT_EQ(chat.messages().at(0).content, u"/undo"_s);
    EXPECT_EQ(chat.messages().at(1).content, ChatViewModel::describe(std::nullopt));
    EXPECT_TRUE(chat.messages().at(1).isLocal);
}

TEST_F(ChatLocalCommandsTest, DiagnosticsLandWhereTheyWereTyped)
{
    ChatViewModel &chat = make();
    const Conversation typedIn = stored({said(u"a question"_s)});
    const Conversation other = stored({said(u"another chat"_s)});
    chat.select(typedIn.id);
    chat.runLocalCommand(CodeCommand::Diagnostics, QString());
    // Switching without waiting for the reply shows that it belongs to the conversation it was
    // typed in, not to the one open when it arrives.
    chat.select(other.id);
    // One existing message plus the command line and its reply make 3. The store is polled because
    // the open chat shows the other conversation.
    ASSERT_TRUE(testsupport::waitUntil([&] { return chat.store().conversation(typedIn.id)->messages.size() == 3; },
                                       std::chrono::seconds(20)));
    const auto stored = chat.store().conversation(typedIn.id);
    EXPECT_EQ(stored->messages.at(1).content, u"/diagnostics"_s);
    EXPECT_TRUE(stored->messages.at(2).isLocal);
    EXPECT_FALSE(stored->messages.at(2).content.isEmpty());
    EXPECT_EQ(chat.messages().size(), 1);
}

} // namespace
