// /compact, /history, /rewind and /memory with the scripted model client.
#include "ChatFixture.h"

#include "code/CodeMemory.h"
#include "commands/ContextReplies.h"
#include "platform/DesktopOpener.h"
#include "support/LockedFolder.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Builds the view model with an opener that records addresses, prepares stored chats of a given
// length, and types commands the way the input field would. Commands and their replies are local
// messages, so checks of the real exchanges go through spoken().
class CodeContextCommandsTest : public ChatFixture
{
protected:
    ChatViewModel &codeChat()
    {
        // The old view model is destroyed before its successor is built, so references from
        // earlier codeChat or openExchanges calls end here.
        model.reset();
        ChatViewModel::Services withOpener = services();
        withOpener.opener = &opener;
        model = std::make_unique<ChatViewModel>(withOpener);
        model->setMode(AppMode::Code);
        return *model;
    }

    // A stored conversation of `exchanges` question-and-answer pairs, opened in Code mode.
    ChatViewModel &openExchanges(int exchanges, std::optional<int> summaryThrough = std::nullopt)
    {
        Conversation conversation;
        conversation.title = u"Work"_s;
        // Two exchanges, for example, give Q1, A1, Q2, A2 at indexes 0 to 3.
        for (int i = 1; i <= exchanges; ++i) {
            conversation.messages.append(said(u"Q%1"_s.arg(i)));
            conversation.messages.append(said(u"A%1"_s.arg(i), MessageRole::Assistant));
        }
        // The index counts messages, not exchanges: 1 means the summary covers everything through
        // A1. It has to be below twice the number of exchanges.
        if (summaryThrough)
            conversation.contextSummary = ContextSummary{u"S0"_s, conversation.messages.at(*summaryThrough).id};
        // Saved first because select finds the conversation by its id in the store.
        otherStore().save(conversation, ChatKind::Chat);
        ChatViewModel &chat = codeChat();
        chat.select(conversation.id);
        return chat;
    }

    // Sends one line and returns the content of the last message, or an empty string if the chat
    // ends up empty. It waits for the run to end, so it does not suit a test that has to act while
    // a run is still going.
    static QString type(ChatViewModel &chat, const QString &text)
    {
        chat.setInputText(text);
        chat.syncTypedCommand();
        chat.sendMessage();
        // Replies counted off the main thread come a moment after their command line.
        EXPECT_TRUE(testsupport::waitUntil([&chat] {
            // A command's reply has the assistant role too. If the last message is the user's, the
            // answer is still to come even when nothing is loading.
            return !chat.isLoading() && (chat.messages().isEmpty() || chat.messages().last().role == MessageRole::Assistant);
        }));
        return chat.messages().isEmpty() ? QString() : chat.messages().last().content;
    }

    // Leaves out command lines and their replies, which are shown in the chat but are no part of
    // the exchanges with the model.
    static QStringList spoken(const QList<ChatMessage> &messages)
    {
        QStringList contents;
        for (const ChatMessage &message : messages) {
            if (!message.isLocal)
                contents.append(message.content);
        }
        return contents;
    }

    QList<QUrl> opened;
    // Reports success without opening anything, so the tests can compare exactly which addresses
    // were asked for.
    DesktopOpener opener{[this](const QUrl &url) {
        opened.append(url);
        return true;
    }};
};

TEST_F(CodeContextCommandsTest, ShortChatsAndEmptySummariesChangeNothing)
{
    ChatViewModel &chat = openExchanges(1);
    // One exchange is too short, and this is decided before the model is asked, so no request goes
    // out.
    EXPECT_EQ(type(chat, u"/compact"_s), ContextReplies::tooShortToCompact());
    EXPECT_TRUE(client.bodies.isEmpty());

    // Replaces the view model, so the earlier chat reference must not be used below.
    ChatViewModel &longer = openExchanges(2);
    // Two exchanges are enough to ask for a summary, but a reply of nothing but white space counts
    // as empty and is not stored.
    client.replies = {ScriptedModelClient::answer(u" \n "_s)};
    EXPECT_EQ(type(longer, u"/compact"_s), ContextReplies::emptySummary());
    ASSERT_EQ(client.bodies.size(), 1);
    // Exactly the model and the messages: no tools, no effort.
    EXPECT_EQ(client.bodies.at(0).keys(), (QStringList{u"messages"_s, u"model"_s}));
    EXPECT_FALSE(longer.contextSummary());
    EXPECT_FALSE(otherStore().conversation(*longer.currentConversationID())->contextSummary);
}

TEST_F(CodeContextCommandsTest, StopEndsACompactionWithNothingStored)
{
    ChatViewModel &chat = openExchanges(2);
    // The client holds its reply back, so the compaction is still under way when it is stopped.
    client.holding = true;
    client.replies = {ScriptedModelClient::answer(u"never"_s)};
    // Sent step by step because type() would wait for the end of a run that is meant to be
    // interrupted.
    chat.setInputText(u"/compact"_s);
    chat.syncTypedCommand();
    chat.sendMessage();
    ASSERT_TRUE(chat.isLoading());
    chat.stopRun();
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    EXPECT_EQ(chat.errorMessage(), u"Stopped."_s);
    // Neither the window nor the store may keep a summary from a compaction that did not finish.
    EXPECT_FALSE(chat.contextSummary());
    EXPECT_FALSE(otherStore().conversation(*chat.currentConversationID())->contextSummary);
}

TEST_F(CodeContextCommandsTest, SummariesRollUp)
{
    ChatViewModel &chat = openExchanges(2);
    client.replies = {ScriptedModelClient::answer(u"S1"_s)};
    type(chat, u"/compact"_s);
    ASSERT_TRUE(chat.contextSummary());
    // The history quotes the summary in place of the turns it covers.
    EXPECT_TRUE(type(chat, u"/history"_s).contains(u"**Summary**\n> S1\n"_s));
    // The summary is no exchange of its own.
    EXPECT_EQ(type(chat, u"/compact"_s), ContextReplies::tooShortToCompact());

    // Used in order: two ordinary answers, then the text of the second summary.
    client.replies = {ScriptedModelClient::answer(u"A3"_s), ScriptedModelClient::answer(u"A4"_s),
                      ScriptedModelClient::answer(u"S2"_s)};
    type(chat, u"Q3"_s);
    type(chat, u"Q4"_s);
    type(chat, u"/compact"_s);
    const QJsonArray sent = client.bodies.last()[u"messages"_s].toArray();
    QStringList contents;
    for (const auto &each : sent)
        contents.append(each[u"content"_s].toString());
    // The first message is skipped. After it, S1 stands in for Q1 to A2, followed by the two later
    // exchanges in full and the instruction to write, so a new summary is built on the old one.
    EXPECT_EQ(contents.mid(1), (QStringList{u"Summary of our conversation so far:\n\nS1"_s, u"Q3"_s, u"A3"_s, u"Q4"_s,
                                            u"A4"_s, u"Write the summary now."_s}));
    EXPECT_EQ(chat.contextSummary()->text, u"S2"_s);
    // Counts only Q3 and Q4; the two exchanges already inside S1 are not counted again.
    EXPECT_TRUE(chat.messages().last().content.startsWith(u"**Compacted**\n\n2 exchanges"_s));
}

TEST_F(CodeContextCommandsTest, ATerminalChatGetsOneSummaryTurnWhileTheWindowKeepsEveryTurn)
{
    TerminalChat chat = terminalChat(u"Q1"_s);
    const QDateTime when = chat.created;
    // A turn holds role, content, model, time and id, with model and id optional.
    chat.turns.append({u"assistant"_s, u"A1"_s, u"openai/gpt-oss-120b"_s, when, std::nullopt});
    chat.turns.append({u"user"_s, u"Q2"_s, std::nullopt, when, std::nullopt});
    chat.turns.append({u"assistant"_s, u"A2"_s, std::nullopt, when, std::nullopt});
    // The file has to exist before the chat is opened, since compacting rewrites it.
    terminalChats.save(chat, true);
    ChatViewModel &view = codeChat();
    view.openTerminalChat(chat);
    client.replies = {ScriptedModelClient::answer(u"TS"_s)};
    type(view, u"/compact"_s);

    const auto written = terminalChats.chat(chat.id);
    ASSERT_TRUE(written);
    // Four turns in the file become a single one with the role "summary".
    ASSERT_EQ(written->turns.size(), 1);
    EXPECT_EQ(written->turns.at(0).role, u"summary"_s);
    EXPECT_EQ(written->turns.at(0).content, u"TS"_s);
    EXPECT_EQ(written->turns.at(0).model, rawValue(view.directModel()));
    ASSERT_TRUE(written->turns.at(0).id);
    // Comparing the id with its own lower-case form requires it to be written in lower case.
    EXPECT_EQ(*written->turns.at(0).id, written->turns.at(0).id->toLower());
    // The view's copy follows the file, while the messages on show keep all four turns.
    EXPECT_EQ(view.terminalChat()->turns, written->turns);
    EXPECT_EQ(spoken(view.messages()), (QStringList{u"Q1"_s, u"A1"_s, u"Q2"_s, u"A2"_s}));
    const QString history = type(view, u"/history"_s);
    EXPECT_TRUE(history.startsWith(u"**"_s + view.currentTitle() + u"**\n\n**Summary** · "_s)) << history.toStdString();
}

TEST_F(CodeContextCommandsTest, RewindStopsAtTheSummary)
{
    // Summary through A1: Q2 and Q3 may go, Q1 may not.
    ChatViewModel &chat = openExchanges(3, 1);
    // Five are asked for, but only Q2 and Q3 lie after the summary, so two are forgotten and the
    // reply gives that number.
    EXPECT_EQ(type(chat, u"/rewind 5"_s), u"Forgot the last 2 exchanges. Files are unchanged — /undo puts those back."_s);
    // Only Q1 is left and the summary covers it, so neither /rewind nor /retry may touch it.
    EXPECT_EQ(type(chat, u"/rewind"_s), u"Nothing to rewind."_s);
    EXPECT_EQ(type(chat, u"/retry"_s), u"Nothing to retry yet."_s);
    EXPECT_EQ(spoken(chat.messages()), (QStringList{u"Q1"_s, u"A1"_s}));
    // The shorter chat must be saved as well, or the forgotten exchanges would return when it is
    // next loaded.
    EXPECT_EQ(spoken(otherStore().conversation(*chat.currentConversationID())->messages),
              (QStringList{u"Q1"_s, u"A1"_s}));

    ChatViewModel &plain = openExchanges(3);
    // Zero and negative counts are taken as one. Each of the two forgets one exchange, which
    // leaves Q1 and A1 for the next command.
    for (const QString &typed : {u"/rewind 0"_s, u"/rewind -3"_s}) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_EQ(type(plain, typed), u"Forgot the last exchange. Files are unchanged — /undo puts those back."_s);
    }
    // The command lines after the last question go with it; those before stay.
    EXPECT_EQ(type(plain, u"/rewind two"_s), u"Forgot the last exchange. Files are unchanged — /undo puts those back."_s);
    EXPECT_TRUE(spoken(plain.messages()).isEmpty());
    // What remains is "/rewind two" and its reply. The lines of the two earlier commands stood
    // after Q1 and went with it.
    EXPECT_EQ(plain.messages().size(), 2);
}

TEST_F(CodeContextCommandsTest, RewindInATerminalChatShortensItsFile)
{
    TerminalChat chat = terminalChat(u"Q1"_s);
    // Makes five turns with Q3 unanswered, so that a question without a reply is counted too.
    for (const QString &text : {u"A1"_s, u"Q2"_s, u"A2"_s, u"Q3"_s})
        chat.turns.append({text.startsWith(u'Q') ? u"user"_s : u"assistant"_s, text, std::nullopt, chat.created, std::nullopt});
    terminalChats.save(chat, true);
    ChatViewModel &view = codeChat();
    view.openTerminalChat(chat);
    // The open question Q3 is one exchange and Q2 with A2 the other, so five turns shrink to Q1
    // and A1.
    EXPECT_EQ(type(view, u"/rewind 2"_s), u"Forgot the last 2 exchanges. Files are unchanged — /undo puts those back."_s);
    const auto written = terminalChats.chat(chat.id);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->turns.size(), 2);
    EXPECT_EQ(written->turns.at(1).content, u"A1"_s);
    EXPECT_EQ(spoken(view.messages()), (QStringList{u"Q1"_s, u"A1"_s}));

    // With the file gone there is nothing to forget, even though the window still shows an
    // exchange.
    terminalChats.remove(chat.id);
    EXPECT_EQ(type(view, u"/rewind"_s), u"Nothing to rewind."_s);
}

// A chat file that cannot be written keeps its exchanges, and the window says so instead of
// showing a shorter chat that the next send would undo.
TEST_F(CodeContextCommandsTest, RewindInATerminalChatThatCannotBeWrittenForgetsNothing)
{
    TerminalChat chat = terminalChat(u"Q1"_s);
    chat.turns.append({u"assistant"_s, u"A1"_s, std::nullopt, chat.created, std::nullopt});
    terminalChats.save(chat, true);
    ChatViewModel &view = codeChat();
    view.openTerminalChat(chat);
    testsupport::LockedFolder locked(terminalChats.conversationsFolder());
    // Where the lock does not take hold, the write would succeed and the checks below would mean
    // nothing.
    if (!locked.locked)
        GTEST_SKIP() << "this file system cannot lock a folder";

    // /retry is covered too, because it has to forget the last exchange before it can ask again.
    for (const QString &typed : {u"/rewind"_s, u"/retry"_s}) {
        SCOPED_TRACE(typed.toStdString());
        const QString reply = type(view, typed);
        EXPECT_TRUE(reply.startsWith(u"The terminal chat couldn't be changed, so nothing was forgotten: "_s))
            << reply.toStdString();
        // File, view copy and messages must agree that nothing changed.
        EXPECT_EQ(terminalChats.chat(chat.id)->turns, chat.turns);
        EXPECT_EQ(view.terminalChat()->turns, chat.turns);
        EXPECT_EQ(spoken(view.messages()), (QStringList{u"Q1"_s, u"A1"_s}));
    }
    // A retry that could not shorten the chat must not go on to ask the model.
    EXPECT_TRUE(client.bodies.isEmpty());
}

// The terminal app may go on while the summary is made: what it wrote after the turns summarised
// stays, after the summary.
TEST_F(CodeContextCommandsTest, TurnsTheTerminalAppAddsWhileSummarisingStay)
{
    TerminalChat chat = terminalChat(u"Q1"_s);
    const QDateTime when = chat.created;
    chat.turns.append({u"assistant"_s, u"A1"_s, std::nullopt, when, std::nullopt});
    chat.turns.append({u"user"_s, u"Q2"_s, std::nullopt, when, std::nullopt});
    chat.turns.append({u"assistant"_s, u"A2"_s, std::nullopt, when, std::nullopt});
    terminalChats.save(chat, true);
    ChatViewModel &view = codeChat();
    view.openTerminalChat(chat);
    // Times, model and id are filled in so that comparing whole turns would show any field lost in
    // the rewrite.
    const QList<TerminalChat::Turn> later{
        {u"user"_s, u"Q3 in the terminal"_s, std::nullopt, when.addSecs(5), std::nullopt},
        {u"assistant"_s, u"A3"_s, u"openai/gpt-oss-120b"_s, when.addSecs(6), u"t-a3"_s}};
    client.replies = {ScriptedModelClient::answer(u"TS"_s)};
    // Runs after the summary was requested and before it arrives, so the file grows by two turns
    // in the middle of the compaction.
    client.beforeAnswer = [this, &chat, &later](int) { terminalChats.append(later, chat.id); };
    type(view, u"/compact"_s);

    const auto written = terminalChats.chat(chat.id);
    ASSERT_TRUE(written);
    // The four summarised turns become one and the two added ones follow it, which makes three.
    // Writing back the view's old copy would have lost those two.
    ASSERT_EQ(written->turns.size(), 3);
    EXPECT_EQ(written->turns.at(0).role, u"summary"_s);
    EXPECT_EQ(written->turns.at(0).content, u"TS"_s);
    EXPECT_EQ(written->turns.mid(1), later);
    EXPECT_EQ(view.terminalChat()->turns, written->turns);
}

TEST_F(CodeContextCommandsTest, MemoryAddsShowsAndOpensItsFiles)
{
    const QString folder = home.file(u"project"_s);
    QDir().mkpath(folder);
    ChatViewModel &chat = codeChat();
    const QString global = CodeMemory::globalURL(terminalChats);
    // The terminal app's folder is VANTRY_HOME, outside the home folder: its file is named whole.
    const QString label = home.file(u"vantry-home/VANTRY.md"_s);
    EXPECT_EQ(global, label);

    EXPECT_TRUE(type(chat, u"/memory"_s).startsWith(u"**Memory**\n\nNothing yet."_s));
    // Without "global", edit means the project's file, and that needs a folder.
    EXPECT_EQ(type(chat, u"/memory edit"_s), u"Choose a Voduzo folder first, from the + menu (Voduzo folder…)."_s);
    // Without a folder the note goes to the global file, and the reply says so in words of its
    // own.
    EXPECT_EQ(type(chat, u"/memory add keep it short"_s), ContextReplies::addedToGlobalWithoutFolder(label));
    // The keyword is matched whatever its case, and extra spaces before the note are dropped.
    EXPECT_EQ(type(chat, u"/memory Global  prefer tabs"_s), ContextReplies::addedToGlobal(label));
    // A keyword without a note only asks what to remember; the listing further down shows that no
    // empty entry was added.
    EXPECT_EQ(type(chat, u"/memory global"_s), ContextReplies::rememberWhat(true));
    EXPECT_TRUE(type(chat, u"/context"_s).contains(label));

    // Chosen after the view model was made: the folder is looked up when a command runs, not fixed
    // at the start.
    workspace.choose(folder);
    EXPECT_EQ(type(chat, u"/memory ADD  use tabs"_s), ContextReplies::addedToProject(folder));
    // With no keyword the whole text is the note, and it goes where "add" would put it.
    EXPECT_EQ(type(chat, u"/memory use spaces"_s), ContextReplies::addedToProject(folder));
    EXPECT_EQ(type(chat, u"/memory add"_s), ContextReplies::rememberWhat(false));
    // The global file comes before the project's, with notes in the order they were added.
    EXPECT_EQ(type(chat, u"/memory"_s).toStdString(),
              (u"### "_s + label + u"\n\n# Notes for Vantry\n\n- keep it short\n- prefer tabs\n\n\n### VANTRY.md\n\n"
                  "# Notes for Vantry\n\n- use tabs\n- use spaces\n"_s).toStdString());

    // Removed so that edit has to create the file before it can open it.
    QFile::remove(global);
    EXPECT_EQ(type(chat, u"/memory edit GLOBAL"_s), ContextReplies::openedInEditor(global));
    EXPECT_TRUE(QFile::exists(global));
    // A list of exactly one address also shows that none of the earlier commands opened anything.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(global)});
}

// The agent never reads a project VANTRY.md that is a link, so /memory edit does not open one
// (nor make the file a dangling link points to).
TEST_F(CodeContextCommandsTest, EditRefusesALinkedProjectFile)
{
    const QString folder = home.file(u"project"_s);
    QDir().mkpath(folder);
    workspace.choose(folder);
    const QString elsewhere = home.file(u"elsewhere.md"_s);
    ChatViewModel &chat = codeChat();
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a dangling link" : "a link to a file");
        // Removing a link removes the link and not its target, so both paths are cleared for the
        // next pass.
        QFile::remove(elsewhere);
        QFile::remove(folder + u"/VANTRY.md"_s);
        if (!dangling) {
            QFile file(elsewhere);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("# Someone else's notes\n");
        }
        ASSERT_TRUE(QFile::link(elsewhere, folder + u"/VANTRY.md"_s));
        // The reply is the same whether or not the link leads to a file.
        EXPECT_EQ(type(chat, u"/memory edit"_s), ContextReplies::linkedProjectFile(folder));
        EXPECT_TRUE(opened.isEmpty());
        // In the dangling case the target must still be missing, since creating the notes file
        // through the link would have made it.
        EXPECT_EQ(QFile::exists(elsewhere), !dangling);
    }
}

TEST_F(CodeContextCommandsTest, AFailedWriteSaysWhy)
{
    const QString folder = home.file(u"project"_s);
    QDir().mkpath(folder);
    workspace.choose(folder);
    // A folder where the file should be: the note cannot be written.
    QDir().mkpath(folder + u"/VANTRY.md"_s);
    ChatViewModel &chat = codeChat();
    // Checks only the start of the reply, because the reason after it comes from the system and
    // can differ.
    EXPECT_TRUE(type(chat, u"/memory add use tabs"_s).startsWith(u"The note couldn't be saved: "_s));
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
