/*
 * Checks how the chat view model carries on a chat that is kept in a terminal chat file. A chat is
 * saved to the store and selected by its id, prepareTerminalChat brings the model in step with the
 * file, and a finished exchange is appended to the file as two turns. Folders the chat names but
 * cannot use lead to a local note in the model. The last test uses no file and covers what the
 * model is sent once a summary stands for older messages.
 */
#include "ChatFixture.h"

#include "code/TranscriptMarkdown.h"

using namespace Qt::StringLiterals;

namespace {

class TerminalChatBridgeTest : public ChatFixture
{
protected:
    // The chat is found by its id alone, so the store must already hold the version a test wants
    // opened. A test that changes the chat saves it first.
    ChatViewModel &openTerminal(const TerminalChat &chat)
    {
        ChatViewModel &model = make();
        model.setMode(AppMode::Code);
        model.select(chat.id);
        return model;
    }
};

TEST_F(TerminalChatBridgeTest, AnExchangeIsWrittenBackWithItsDistinctActions)
{
    const TerminalChat terminal = terminalChat();
    ChatViewModel &chat = openTerminal(terminal);
    // The action "read b.txt" is passed twice and out of order, to show that the written line
    // names each action once and sorted.
    chat.rememberInTerminalChat(terminal.id, u"tidy up"_s, u"Done."_s, AIModel::ClaudeSonnet5,
                                {u"read b.txt"_s, u"read a.txt"_s, u"read b.txt"_s});
    const auto written = terminalChats.chat(terminal.id);
    ASSERT_TRUE(written);
    // One turn was there from the start; the exchange adds the user's turn and the assistant's.
    ASSERT_EQ(written->turns.size(), 3);
    EXPECT_EQ(written->turns.at(1).role, u"user"_s);
    EXPECT_EQ(written->turns.at(1).content, u"tidy up"_s);
    EXPECT_EQ(written->turns.at(2).content, u"Done.\n\n[In this turn: read a.txt, read b.txt]"_s);
    EXPECT_EQ(written->turns.at(2).model, u"anthropic/claude-sonnet-5"_s);
    EXPECT_NE(written->turns.at(1).id, written->turns.at(2).id);
    // The model's own copy must follow what it wrote, so that it equals the file again.
    EXPECT_EQ(chat.terminalChat(), written);
}

TEST_F(TerminalChatBridgeTest, NothingIsWrittenForAppConversationsOrEmptyExchanges)
{
    const TerminalChat terminal = terminalChat();
    ChatViewModel &chat = openTerminal(terminal);
    // The three calls each lack one thing: an answer, an id that the store knows, and any id at
    // all.
    chat.rememberInTerminalChat(terminal.id, u"asked"_s, QString(), AIModel::ClaudeSonnet5, {});
    chat.rememberInTerminalChat(QUuid::createUuid(), u"asked"_s, u"answer"_s, AIModel::ClaudeSonnet5, {});
    chat.rememberInTerminalChat(std::nullopt, u"asked"_s, u"answer"_s, AIModel::ClaudeSonnet5, {});
    // Just the opening turn is left, and skipping the write is not reported as an error.
    EXPECT_EQ(terminalChats.chat(terminal.id)->turns.size(), 1);
    EXPECT_FALSE(chat.errorMessage());
}

TEST_F(TerminalChatBridgeTest, PreparingFollowsTheFile)
{
    ChatViewModel &plain = make();
    // With no terminal chat open there is nothing to bring up to date, and that counts as success.
    EXPECT_TRUE(plain.prepareTerminalChat());

    TerminalChat terminal = terminalChat(u"first"_s);
    ChatViewModel &chat = openTerminal(terminal);
    // This turn reaches the file after the chat was selected, as if the terminal app had written
    // it meanwhile. Preparing has to pick it up, which makes two messages.
    terminal.turns.append(TerminalChat::Turn{u"assistant"_s, u"written by the terminal app"_s, std::nullopt,
                                             TerminalChat::currentDate(), std::nullopt});
    terminalChats.save(terminal, true);
    EXPECT_TRUE(chat.prepareTerminalChat());
    EXPECT_EQ(chat.messages().size(), 2);

    terminalChats.remove(terminal.id);
    // A chat whose file is gone cannot be prepared: the result is false and the error names the
    // folder where it was looked for.
    EXPECT_FALSE(chat.prepareTerminalChat());
    EXPECT_EQ(chat.errorMessage(), u"That terminal chat is no longer in "_s + terminalChats.shownFolder() + u'.');
}

// A chat file naming a folder that is there but refused (the whole disk, a system folder, the
// home folder): the chat carries on in the Voduzo folder already chosen, or in none, and says so.
TEST_F(TerminalChatBridgeTest, ARefusedFolderIsNeverAdoptedAndTheChatCarriesOn)
{
    const QString project = home.file(u"project"_s);
    QDir().mkpath(project);
    struct Row {
        const char *name;
        QString refused;
        QString chosen;
    };
    // The row without a folder comes first: a chosen folder stays chosen.
    const QList<Row> rows{
        {"the home folder, no folder chosen", QDir::homePath(), QString()},
        {"the disk", u"/"_s, project},
        {"a system folder", u"/etc"_s, project},
        {"the home folder", QDir::homePath(), project},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The workspace is shared by the rows, so a folder chosen in one row is still chosen in
        // the next. The row with an empty folder relies on nothing having been chosen before it.
        if (!row.chosen.isEmpty())
            workspace.choose(row.chosen);
        ASSERT_EQ(workspace.folder(), row.chosen);
        TerminalChat terminal = terminalChat();
        terminal.workspace = row.refused;
        terminalChats.save(terminal, true);
        ChatViewModel &chat = openTerminal(terminal);
        // The scripted client is shared too. Clearing its record makes the later check on `bodies`
        // prove that this row's message was sent to the model.
        client.bodies.clear();
        client.replies = {ScriptedModelClient::answer(u"Carried on."_s)};

        chat.setInputText(u"carry on"_s);
        chat.sendMessage();
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));

        // The refusal must not stop the turn: it shows up as a note in the chat, not as an error.
        EXPECT_FALSE(chat.errorMessage());
        EXPECT_EQ(workspace.folder(), row.chosen);
        EXPECT_FALSE(client.bodies.isEmpty());
        // Both paths are shown in their shortened home form. In the first row, where no folder is
        // chosen, the sentence ends with "carries on in no folder."
        const QString note = TranscriptMarkdown::abbreviatingHome(row.refused)
            + u", where this chat was started, is too broad or private to be the Voduzo folder, so it carries on in "_s
            + (row.chosen.isEmpty() ? u"no folder"_s : TranscriptMarkdown::abbreviatingHome(row.chosen)) + u'.';
        const auto noted = std::find_if(chat.messages().cbegin(), chat.messages().cend(),
                                        [](const ChatMessage &message) { return message.isLocal; });
        ASSERT_NE(noted, chat.messages().cend());
        // Compared as std::string, which gtest prints as plain text when the two differ.
        EXPECT_EQ(noted->content.toStdString(), note.toStdString());
        const std::optional<TerminalChat> written = terminalChats.chat(terminal.id);
        ASSERT_TRUE(written);
        // The opening turn, the question and the answer make three, so the note itself is not
        // written to the file.
        ASSERT_EQ(written->turns.size(), 3);
        EXPECT_EQ(written->turns.at(1).content, u"carry on"_s);
        EXPECT_EQ(written->turns.at(2).content, u"Carried on."_s);
    }
}

TEST_F(TerminalChatBridgeTest, AMissingFolderIsNotedOnce)
{
    TerminalChat terminal = terminalChat();
    terminal.workspace = home.file(u"gone-project"_s);
    terminalChats.save(terminal, true);
    ChatViewModel &chat = openTerminal(terminal);
    // Preparing twice stands for two turns in the same chat; the second pass must find the note
    // already given.
    ASSERT_TRUE(chat.prepareTerminalChat());
    ASSERT_TRUE(chat.prepareTerminalChat());
    qsizetype notes = 0;
    for (const auto &message : chat.messages()) {
        if (message.isLocal && message.content.endsWith(u", where this chat was started, is no longer there, so it carries on in no folder."_s))
            ++notes;
    }
    EXPECT_EQ(notes, 1);
}

TEST_F(TerminalChatBridgeTest, ModelHistoryStartsAtTheSummaryWhileItsMessageIsShown)
{
    ChatViewModel &chat = make();
    const ChatMessage old = said(u"old"_s);
    const ChatMessage covered = said(u"covered"_s, MessageRole::Assistant);
    const ChatMessage recent = said(u"recent"_s);
    for (const auto &message : {old, covered, recent})
        chat.deliver(message, std::nullopt);
    // The id names the last message that the summary covers. "old" and "covered" are replaced by
    // one summary message and "recent" follows it unchanged, which makes two.
    chat.setContextSummary(ContextSummary{u"we talked"_s, covered.id});
    const QList<ChatMessage> history = chat.modelHistory();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.at(0).content, u"Summary of our conversation so far:\n\nwe talked"_s);
    EXPECT_EQ(history.at(1), recent);

    // An id that matches no message gives no place to start from, so the summary is left out and
    // all three messages are sent.
    chat.setContextSummary(ContextSummary{u"we talked"_s, QUuid::createUuid()});
    EXPECT_EQ(chat.modelHistory().size(), 3);
}

} // namespace
