// Built-in commands sent from the composer: local exchanges, window actions and late replies.
#include "ChatFixture.h"

#include "code/TranscriptMarkdown.h"
#include "commands/CodeReplies.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Tests of commands typed into the composer, run against the fixture's real stores. Late replies
// are steered by hand: a test passes the closure from replyOn to answerLater, changes the window
// while the reply is pending, then starts the timer and waits. The closures hold `this`, so the
// flags below outlive a view model destroyed in the middle of a wait.
class ChatBuiltInTest : public ChatFixture
{
protected:
    // Each call goes through make(), which destroys the previous view model, so a reference from
    // an earlier call must not be used afterwards.
    ChatViewModel &codeChat()
    {
        ChatViewModel &chat = make();
        chat.setMode(AppMode::Code);
        chat.onUIRequest = [this](CodeUIRequest request) { requests.push_back(request); };
        return chat;
    }

    // Unlike the fixture's type(), this does not call syncTypedCommand() before sending, so the
    // command has to be recognised without that step.
    static void send(ChatViewModel &chat, const QString &typed)
    {
        chat.setInputText(typed);
        chat.sendMessage();
    }

    // A reply that comes when `timer` fires; `finished` tells the test the closure has ended.
    std::function<QCoro::Task<QString>()> replyOn(QTimer &timer, QString text)
    {
        // Connected before the gate: Qt runs slots in the order they were connected, so the flag
        // is already true when the waiter wakes and checks it.
        QObject::connect(&timer, &QTimer::timeout, [this] { fired = true; });
        gate.notifyOn(&timer, &QTimer::timeout);
        // The captures live in the closure and not in the coroutine's frame, so whoever calls it
        // has to keep the closure alive until the coroutine has ended.
        return [text, this]() -> QCoro::Task<QString> {
            // The flag is tested before the first wait, so a timer that fired before the coroutine
            // started is not missed, and a wake-up without the flag goes back to waiting.
            while (!fired)
                co_await gate.wait();
            // Set before the text is returned: it shows that the closure ran through, not that the
            // view model has dealt with the result. Tests that expect nothing to happen therefore
            // process events once more.
            finished = true;
            co_return text;
        };
    }

    // Filled through onUIRequest in the order of arrival. A new view model does not empty it, so a
    // loop over rows clears it itself.
    std::vector<CodeUIRequest> requests;
    Notifier gate;
    // Stays true once the timer has fired; a second replyOn in the same test would return at once
    // unless this is reset.
    bool fired = false;
    bool finished = false;
};

// The rows fall in two groups: /clear and /new empty the window and drop the conversation id,
// while the others keep both and act through a request or a change of mode. In neither group does
// the command leave a line in the window or in the stored conversation.
TEST_F(ChatBuiltInTest, WindowCommandsActAndLeaveNoLine)
{
    struct Row {
        const char *name;
        QString typed;
        std::vector<CodeUIRequest> requests;
        AppMode mode;
    };
    const Row rows[] = {
        {"clear", u"/clear"_s, {}, AppMode::Code},
        {"new", u"/new"_s, {}, AppMode::Code},
        {"logout", u"/logout"_s, {CodeUIRequest::SignOut}, AppMode::Code},
        {"config", u"/config"_s, {CodeUIRequest::Settings}, AppMode::Code},
        {"exit", u"/exit"_s, {}, AppMode::Chat},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = codeChat();
        requests.clear();
        chat.open(stored({said(u"a question"_s), said(u"an answer"_s, MessageRole::Assistant)}));
        // Two messages here. After /config the window still shows 2, after /clear it shows 0, and
        // the stored conversation holds 2 in both cases.
        const qsizetype before = chat.messages().size();
        const std::optional<QUuid> conversation = chat.currentConversationID();
        ASSERT_TRUE(conversation);

        send(chat, row.typed);
        EXPECT_EQ(requests, row.requests);
        EXPECT_EQ(chat.mode(), row.mode);
        EXPECT_FALSE(chat.activeCommand());
        EXPECT_TRUE(chat.inputText().isEmpty());
        EXPECT_FALSE(chat.errorMessage());
        const bool fresh = row.typed == u"/clear" || row.typed == u"/new";
        EXPECT_EQ(chat.messages().size(), fresh ? 0 : before);
        EXPECT_EQ(chat.currentConversationID().has_value(), !fresh);
        // Read through a second store on the same database, so this checks what was written and
        // not what the window holds. Clearing the window must not delete the conversation it
        // showed.
        EXPECT_EQ(otherStore().conversation(*conversation)->messages.size(), before);
    }

    // Without a window the request is dropped; the composer is cleared all the same.
    ChatViewModel &chat = codeChat();
    chat.onUIRequest = nullptr;
    send(chat, u"/config"_s);
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_TRUE(chat.inputText().isEmpty());
}

// Each command adds exactly two local lines, the echo and the answer, without a model call. Local
// lines do not name a chat, so the title stays at its default.
TEST_F(ChatBuiltInTest, LocalExchangesAreEchoedAnsweredAndKept)
{
    struct Row {
        const char *name;
        QString typed;
        // The command's full name replaces a short or alternative one, so `/? exit` is echoed as
        // `/help exit` and `/changelog` as `/release-notes`. The argument follows with blanks at
        // its end removed, but a line break inside it stays.
        QString echo;
        // A function and not a fixed text, because the help pages are built from the commands this
        // very chat offers; it is called after the command was sent.
        std::function<QString(ChatViewModel &)> reply;
    };
    const Row rows[] = {
        {"help", u"/help"_s, u"/help"_s,
         [](ChatViewModel &chat) { return CodeReplies::help(QString(), chat.availableCommands()); }},
        {"help page by short name", u"/? exit"_s, u"/help exit"_s,
         [](ChatViewModel &chat) { return CodeReplies::help(u"exit"_s, chat.availableCommands()); }},
        {"mcp", u"/mcp"_s, u"/mcp"_s, [](ChatViewModel &) { return CodeReplies::comingSoon(CodeCommand::Mcp); }},
        {"chrome", u"/chrome status"_s, u"/chrome status"_s, [](ChatViewModel &) { return CodeReplies::chrome(); }},
        {"an argument keeps its line break", u"/chrome one\ntwo \t"_s, u"/chrome one\ntwo"_s,
         [](ChatViewModel &) { return CodeReplies::chrome(); }},
        {"release notes", u"/changelog"_s, u"/release-notes"_s, [](ChatViewModel &) { return CodeReplies::releaseNotes(); }},
        {"look", u"/ui cc"_s, u"/ui cc"_s, [](ChatViewModel &) { return CodeReplies::looks(CodeCommand::Ui, u"cc"_s); }},
        {"privacy", u"/privacy"_s, u"/privacy"_s,
         [this](ChatViewModel &) {
             // The expected path comes from the fixture's own terminal store, which is the one the
             // view model was given.
             return CodeReplies::privacy(TranscriptMarkdown::abbreviatingHome(terminalChats.conversationsFolder()));
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = codeChat();
        send(chat, row.typed);
        ASSERT_EQ(chat.messages().size(), 2);
        EXPECT_EQ(chat.messages().at(0).role, MessageRole::User);
        EXPECT_EQ(chat.messages().at(0).content, row.echo);
        EXPECT_EQ(chat.messages().at(1).role, MessageRole::Assistant);
        EXPECT_EQ(chat.messages().at(1).content, row.reply(chat));
        EXPECT_TRUE(chat.messages().at(0).isLocal && chat.messages().at(1).isLocal);
        EXPECT_FALSE(chat.messages().at(1).respondingModel);
        EXPECT_TRUE(chat.inputText().isEmpty());
        EXPECT_FALSE(chat.activeCommand());
        EXPECT_TRUE(client.bodies.isEmpty() && client.chats.isEmpty());
        EXPECT_EQ(chat.currentTitle(), u"New Chat"_s);
    }

    // A report shows its line with the argument as typed.
    ChatViewModel &chat = codeChat();
    send(chat, u"/cost now"_s);
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(0).content, u"/cost now"_s);
    EXPECT_TRUE(chat.messages().at(0).isLocal);
    EXPECT_TRUE(chat.messages().at(1).content.startsWith(u"**Cost**"_s));
}

// A command that needs an argument stays active when it is sent without one, so the user can go on
// typing after the notice.
TEST_F(ChatBuiltInTest, PlanAloneIsRefusedAndPostsNothing)
{
    ChatViewModel &chat = codeChat();
    send(chat, u"/plan "_s);
    ASSERT_EQ(chat.activeCommand(), SlashCommand(CodeCommand::Plan));
    // The command is already active and has no text after it, which is what brings up the notice.
    chat.sendMessage();
    EXPECT_EQ(chat.errorMessage(), u"Describe what you want planned after /plan."_s);
    EXPECT_EQ(chat.activeCommand(), SlashCommand(CodeCommand::Plan));
    EXPECT_TRUE(chat.messages().isEmpty());
    // Even with an argument, runBuiltIn returns false for these two.
    EXPECT_FALSE(chat.runBuiltIn(CodeCommand::Plan, u"add a menu"_s));
    EXPECT_FALSE(chat.runBuiltIn(CodeCommand::Simplify, u"the parser"_s));
}

// A note goes into the shown chat without saving it, so no id is assigned. An empty note still
// adds a line, whereas an empty late reply adds none.
TEST_F(ChatBuiltInTest, NoteBeforeTheFirstSaveLandsInTheOpenChat)
{
    ChatViewModel &chat = codeChat();
    chat.note(u"Working on it…"_s);
    chat.note(QString());
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(0).content, u"Working on it…"_s);
    EXPECT_TRUE(chat.messages().at(0).isLocal);
    EXPECT_EQ(chat.messages().at(0).role, MessageRole::Assistant);
    EXPECT_TRUE(chat.messages().at(1).content.isEmpty());
    EXPECT_FALSE(chat.currentConversationID());
}

// The reply belongs to the conversation that was open when answerLater was called, not to the one
// open when it arrives. The typed-in conversation grows from 1 message to 2 with the command and
// to 3 with the reply, while the other one stays at 1 in both window and store.
TEST_F(ChatBuiltInTest, ALateReplyLandsWhereTheCommandWasTyped)
{
    const Conversation other = stored({said(u"elsewhere"_s)}, u"Other"_s);
    const Conversation typedIn = stored({said(u"a question"_s)}, u"Typed in"_s);
    ChatViewModel &chat = codeChat();
    chat.open(typedIn);
    QTimer timer;
    timer.setSingleShot(true);
    chat.answerLater(SlashCommand(CodeCommand::Doctor), QString(), replyOn(timer, u"All good."_s));
    // The command's line appears at once, before the timer has even been started.
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(1).content, u"/doctor"_s);

    chat.select(other.id);
    ASSERT_EQ(chat.currentConversationID(), other.id);
    // Started only after the switch, so the reply cannot come early. A zero timer fires once the
    // event loop runs, which happens inside waitUntil.
    timer.start(0);
    ASSERT_TRUE(testsupport::waitUntil([this, &typedIn] {
        const auto saved = otherStore().conversation(typedIn.id);
        return saved && saved->messages.size() == 3;
    }));
    const auto saved = otherStore().conversation(typedIn.id);
    EXPECT_EQ(saved->messages.at(1).content, u"/doctor"_s);
    EXPECT_EQ(saved->messages.at(2).content, u"All good."_s);
    EXPECT_TRUE(saved->messages.at(2).isLocal);
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().at(0).content, u"elsewhere"_s);
    EXPECT_EQ(otherStore().conversation(other.id)->messages.size(), 1);
}

// A chat never saved takes a late reply while it is shown, and stays unsaved; once another chat is
// open it has nowhere to keep the reply, and the open one is left as it is.
TEST_F(ChatBuiltInTest, ALateReplyToANewChatLandsOnlyWhileItIsShown)
{
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "another chat opened meanwhile" : "still shown");
        // Both flags carry over from the first row. Without the reset the second reply would not
        // wait for its timer, and the wait below would end at once.
        fired = false;
        finished = false;
        ChatViewModel &chat = codeChat();
        QTimer timer;
        timer.setSingleShot(true);
        chat.answerLater(SlashCommand(CodeCommand::Doctor), QString(), replyOn(timer, u"All good."_s));
        EXPECT_FALSE(chat.currentConversationID());
        if (left)
            chat.newChat();
        timer.start(0);
        ASSERT_TRUE(testsupport::waitUntil([this] { return finished; }));
        // Gives whatever follows the closure a chance to run, so that a reply wrongly posted to
        // the new chat would show up in the check.
        QCoreApplication::processEvents();
        QStringList shown;
        for (const ChatMessage &message : chat.messages())
            shown.append(message.content);
        const QStringList expected = left ? QStringList() : QStringList{u"/doctor"_s, u"All good."_s};
        EXPECT_EQ(shown, expected);
        EXPECT_FALSE(chat.currentConversationID());
        EXPECT_TRUE(otherStore().recent(10).isEmpty());
    }
}

// Every command answered on this computer treats a new chat alike, whether its answer comes at once
// or later: a chat of nothing but such lines is not stored. In a stored chat both lines are kept.
TEST_F(ChatBuiltInTest, LocalAnswersAloneNeverStoreANewChat)
{
    const struct {
        const char *name;
        QString typed;
    } rows[] = {
        {"status", u"/status"_s},
        {"help", u"/help"_s},
        {"cost", u"/cost"_s},
        {"doctor, answered later", u"/doctor"_s},
        {"terminal setup, answered later", u"/terminal-setup"_s},
        {"undo, answered later", u"/undo"_s},
        {"diagnostics, answered later", u"/diagnostics"_s},
    };
    // Ids of the conversations this test stored itself. The database is shared by all rows, so any
    // other id found there would be a new chat that was stored for its local lines alone.
    QSet<QUuid> kept;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = codeChat();
        send(chat, row.typed);
        // The echo is the first line and the answer the second; for the commands answered later
        // the second arrives after send() has returned.
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return chat.messages().size() == 2; }, std::chrono::seconds(60)));
        EXPECT_TRUE(chat.messages().at(1).isLocal);
        EXPECT_FALSE(chat.currentConversationID());
        for (const ChatStore::Summary &summary : otherStore().recent(100))
            EXPECT_TRUE(kept.contains(summary.id)) << summary.title.toStdString();

        const Conversation storedChat = stored({said(u"a question"_s), said(u"an answer"_s, MessageRole::Assistant)});
        kept.insert(storedChat.id);
        chat.open(storedChat);
        send(chat, row.typed);
        // Two stored messages plus the command and its answer make 4. The store is polled, since
        // an answer may be saved some time after the command.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return otherStore().conversation(storedChat.id)->messages.size() == 4; }, std::chrono::seconds(60)));
    }
}

// The command's line stays although no answer follows it. Its argument is joined with a blank,
// giving `/doctor now`.
TEST_F(ChatBuiltInTest, AnEmptyLateReplyPostsNothing)
{
    ChatViewModel &chat = codeChat();
    QTimer timer;
    timer.setSingleShot(true);
    chat.answerLater(SlashCommand(CodeCommand::Doctor), u"now"_s, replyOn(timer, QString()));
    timer.start(0);
    ASSERT_TRUE(testsupport::waitUntil([this] { return finished; }));
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().at(0).content, u"/doctor now"_s);
}

TEST_F(ChatBuiltInTest, AViewModelGoneMidWaitPostsNothing)
{
    const QUuid typedIn = stored({said(u"a question"_s)}).id;
    ChatViewModel &chat = codeChat();
    chat.select(typedIn);
    QTimer timer;
    timer.setSingleShot(true);
    chat.answerLater(SlashCommand(CodeCommand::Doctor), QString(), replyOn(timer, u"too late"_s));
    // From here `chat` refers to a destroyed object, so the remaining checks use the fixture and
    // the second store. The waiting closure still finishes; its text just has nowhere to go, and
    // the conversation keeps its question and the command, 2 messages.
    model.reset();
    timer.start(0);
    ASSERT_TRUE(testsupport::waitUntil([this] { return finished; }));
    QCoreApplication::processEvents();
    const auto saved = otherStore().conversation(typedIn);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->messages.size(), 2);
    EXPECT_EQ(saved->messages.at(1).content, u"/doctor"_s);
}

// The title shown comes from the first user line that is not local, trimmed and with line breaks
// turned into blanks. A custom title wins over it, and a terminal chat's own title wins over both.
TEST_F(ChatBuiltInTest, CurrentTitle)
{
    // The longest prompt shown whole: with one more character the first 44 are kept and an
    // ellipsis is added.
    const QString fortyFour = QString(44, u'a');
    struct Row {
        const char *name;
        QList<ChatMessage> messages;
        std::optional<QString> custom;
        QString title;
    };
    const Row rows[] = {
        {"nothing", {}, std::nullopt, u"New Chat"_s},
        {"local lines only", {said(u"/help"_s, MessageRole::User, true), said(u"list"_s, MessageRole::Assistant, true)},
         std::nullopt, u"New Chat"_s},
        {"44 characters", {said(u"/help"_s, MessageRole::User, true), said(fortyFour)}, std::nullopt, fortyFour},
        {"45 characters", {said(fortyFour + u"b"_s)}, std::nullopt, fortyFour + u"…"_s},
        {"two lines", {said(u"  first\nsecond \n"_s)}, std::nullopt, u"first second"_s},
        {"blank prompt", {said(u" \n "_s)}, std::nullopt, u"New Chat"_s},
        {"custom title", {said(u"a prompt"_s)}, u"Mine"_s, u"Mine"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = make();
        // The stored title differs from every expected one, so a title merely read back from the
        // store would fail.
        chat.open(stored(row.messages, u"Stored"_s));
        chat.setCustomTitle(row.custom);
        EXPECT_EQ(chat.currentTitle(), row.title);
    }

    ChatViewModel &chat = codeChat();
    TerminalChat terminal = terminalChat(u"from the terminal"_s);
    // Set after terminalChat() wrote the file, so this title exists only in the object passed to
    // openTerminalChat.
    terminal.title = u"Terminal title"_s;
    chat.openTerminalChat(terminal);
    chat.setCustomTitle(u"Mine"_s);
    EXPECT_EQ(chat.currentTitle(), u"Terminal title"_s);
}

} // namespace
