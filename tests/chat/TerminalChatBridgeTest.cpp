#include "ChatFixture.h"

using namespace Qt::StringLiterals;

namespace {

class TerminalChatBridgeTest : public ChatFixture
{
protected:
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
    chat.rememberInTerminalChat(terminal.id, u"tidy up"_s, u"Done."_s, AIModel::ClaudeSonnet5,
                                {u"read b.txt"_s, u"read a.txt"_s, u"read b.txt"_s});
    const auto written = terminalChats.chat(terminal.id);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->turns.size(), 3);
    EXPECT_EQ(written->turns.at(1).role, u"user"_s);
    EXPECT_EQ(written->turns.at(1).content, u"tidy up"_s);
    EXPECT_EQ(written->turns.at(2).content, u"Done.\n\n[In this turn: read a.txt, read b.txt]"_s);
    EXPECT_EQ(written->turns.at(2).model, u"anthropic/claude-sonnet-5"_s);
    EXPECT_NE(written->turns.at(1).id, written->turns.at(2).id);
    EXPECT_EQ(chat.terminalChat(), written);
}

TEST_F(TerminalChatBridgeTest, NothingIsWrittenForAppConversationsOrEmptyExchanges)
{
    const TerminalChat terminal = terminalChat();
    ChatViewModel &chat = openTerminal(terminal);
    chat.rememberInTerminalChat(terminal.id, u"asked"_s, QString(), AIModel::ClaudeSonnet5, {});
    chat.rememberInTerminalChat(QUuid::createUuid(), u"asked"_s, u"answer"_s, AIModel::ClaudeSonnet5, {});
    chat.rememberInTerminalChat(std::nullopt, u"asked"_s, u"answer"_s, AIModel::ClaudeSonnet5, {});
    EXPECT_EQ(terminalChats.chat(terminal.id)->turns.size(), 1);
    EXPECT_FALSE(chat.errorMessage());
}

TEST_F(TerminalChatBridgeTest, PreparingFollowsTheFile)
{
    ChatViewModel &plain = make();
    EXPECT_TRUE(plain.prepareTerminalChat());

    TerminalChat terminal = terminalChat(u"first"_s);
    ChatViewModel &chat = openTerminal(terminal);
    terminal.turns.append(TerminalChat::Turn{u"assistant"_s, u"written by the terminal app"_s, std::nullopt,
                                             TerminalChat::currentDate(), std::nullopt});
    terminalChats.save(terminal, true);
    EXPECT_TRUE(chat.prepareTerminalChat());
    EXPECT_EQ(chat.messages().size(), 2);

    terminalChats.remove(terminal.id);
    EXPECT_FALSE(chat.prepareTerminalChat());
    EXPECT_EQ(chat.errorMessage(), u"That terminal chat is no longer in "_s + terminalChats.shownFolder() + u'.');
}

// A chat file naming a folder that is there but refused: the chat does not carry on anywhere else.
TEST_F(TerminalChatBridgeTest, ARefusedFolderStopsTheSendAndSaysWhy)
{
    const QString project = home.file(u"project"_s);
    QDir().mkpath(project);
    for (const QString &refused : {u"/"_s, u"/etc"_s, QDir::homePath()}) {
        SCOPED_TRACE(refused.toStdString());
        workspace.choose(project);
        TerminalChat terminal = terminalChat();
        terminal.workspace = refused;
        terminalChats.save(terminal, true);
        ChatViewModel &chat = openTerminal(terminal);
        client.bodies.clear();
        EXPECT_FALSE(chat.prepareTerminalChat());
        EXPECT_TRUE(chat.errorMessage().value_or(QString()).contains(u"can't be the Voduzo folder"_s));
        chat.setInputText(u"carry on"_s);
        chat.sendMessage();
        EXPECT_FALSE(chat.isLoading());
        EXPECT_TRUE(client.bodies.isEmpty());
        EXPECT_TRUE(chat.errorMessage().value_or(QString()).contains(u"can't be the Voduzo folder"_s));
        EXPECT_EQ(workspace.folder(), project);
    }
}

TEST_F(TerminalChatBridgeTest, AMissingFolderIsNotedOnce)
{
    TerminalChat terminal = terminalChat();
    terminal.workspace = home.file(u"gone-project"_s);
    terminalChats.save(terminal, true);
    ChatViewModel &chat = openTerminal(terminal);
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
    chat.setContextSummary(ContextSummary{u"we talked"_s, covered.id});
    const QList<ChatMessage> history = chat.modelHistory();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.at(0).content, u"Summary of our conversation so far:\n\nwe talked"_s);
    EXPECT_EQ(history.at(1), recent);

    chat.setContextSummary(ContextSummary{u"we talked"_s, QUuid::createUuid()});
    EXPECT_EQ(chat.modelHistory().size(), 3);
}

} // namespace
