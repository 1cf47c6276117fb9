// "/batch": prompts of a file run one by one as agent tasks, answered from a script.
#include "ChatFixture.h"

#include "commands/BatchPrompts.h"
#include "support/ScriptedFilePicker.h"

#include <QLocale>

using namespace Qt::StringLiterals;
using Status = CodeSession::TaskRecord::Status;

namespace {

// Fixture for the batch tests: each prompt file lies in a project folder that is also the chosen
// workspace, model replies come from the scripted client, and the file panel is answered by
// panels. A test writes the file, queues one reply per model request, then calls run(), or send()
// when no batch is expected to start.
class BatchCommandTest : public ChatFixture
{
protected:
    // The default member initialisers below have run by the time this body starts, so project
    // already holds its path. The folder itself must be made here, because write() only opens
    // files and creates no directories.
    BatchCommandTest()
    {
        QDir().mkpath(project);
        workspace.choose(project);
    }

    // The scripted panels are put in place before make() is called, and the chat is switched to
    // Code mode because these batches run there as agent tasks.
    ChatViewModel &codeChat()
    {
        filePicker = &panels;
        ChatViewModel &chat = make();
        chat.setMode(AppMode::Code);
        return chat;
    }

    // Opening with WriteOnly truncates, so writing the same name again replaces the old prompts.
    // The QFile closes on return, which flushes the data before a batch can read it. The ASSERT
    // leaves only this helper: after a failed open the test itself goes on.
    void write(const QString &name, const QByteArray &contents) const
    {
        QFile file(project + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    static void send(ChatViewModel &chat, const QString &typed)
    {
        chat.setInputText(typed);
        chat.sendMessage();
    }

    // Texts of all messages in the order shown, with local notes such as counters included, so one
    // list comparison checks both wording and order.
    static QStringList contents(const ChatViewModel &chat)
    {
        QStringList shown;
        for (const ChatMessage &message : chat.messages())
            shown.append(message.content);
        return shown;
    }

    // Runs the typed batch to its end.
    void run(ChatViewModel &chat, const QString &typed, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        // The batch starts once the file is read, and may end before a look at it would see it run.
        bool started = false;
        // Latches the first moment loading is seen as true. Polling isLoading() alone could miss a
        // short batch altogether, and the wait below would then run to its limit.
        const QMetaObject::Connection watching = QObject::connect(
            &chat, &ChatViewModel::isLoadingChanged, [&chat, &started] { started = started || chat.isLoading(); });
        send(chat, typed);
        // Both conditions are needed: right after send() the chat is not loading yet, so waiting
        // only for the end would succeed before the batch had begun.
        const bool ended = testsupport::waitUntil([&] { return started && !chat.isLoading(); }, limit);
        // The lambda holds a reference to the local started, so the connection has to go before
        // this function returns. ASSERT_TRUE returns on failure, which is why it comes after the
        // disconnect.
        QObject::disconnect(watching);
        ASSERT_TRUE(ended);
    }

    // Initialised from the base fixture's home, which is complete before the members of this class
    // are set up.
    QString project = home.file(u"project"_s);
    testsupport::ScriptedPanels panels;
};

// Follows a whole batch through the places it leaves a trace: shown messages, request bodies,
// session tasks, undo checkpoints and the store.
TEST_F(BatchCommandTest, PromptsRunInOrderEachSeeingTheOnesBefore)
{
    // Five lines that give two prompts: the remark and the blank line are skipped, and the spaces
    // and tabs around the others are trimmed. The second reply has blanks around it too, and is
    // expected back as "Added."
    write(u"prompts.txt"_s, "# morning jobs\n  fix the login label \n\n\tadd a test\t\n");
    client.replies = {ScriptedModelClient::answer(u"Fixed."_s), ScriptedModelClient::answer(u"  Added.\n"_s)};
    ChatViewModel &chat = codeChat();
    run(chat, u"/batch prompts.txt"_s);

    // One message for the command, three for each prompt (counter, prompt, reply) and one closing
    // line: 1 + 2 * 3 + 1 = 8, the same number expected in the store at the end.
    EXPECT_EQ(contents(chat), (QStringList{u"/batch prompts.txt"_s, u"Batch 1 of 2"_s, u"fix the login label"_s,
                                           u"Fixed."_s, u"Batch 2 of 2"_s, u"add a test"_s, u"Added."_s,
                                           u"Batch finished: 2 prompts."_s}));
    const QList<ChatMessage> &messages = chat.messages();
    // The command and the counters are local, while the prompt is an ordinary message. That
    // matches the request check below, where the counter must not appear.
    EXPECT_TRUE(messages.at(0).isLocal);
    EXPECT_TRUE(messages.at(1).isLocal);
    EXPECT_FALSE(messages.at(2).isLocal);
    EXPECT_EQ(messages.at(3).respondingModel, chat.directModel());
    // The second prompt's history holds the first exchange, not the notes.
    ASSERT_EQ(client.bodies.size(), 2);
    // The whole body is searched as text, so the checks do not depend on where in the request the
    // history sits.
    const QString second = QString::fromUtf8(QJsonDocument(client.bodies.at(1)).toJson());
    EXPECT_TRUE(second.contains(u"fix the login label"_s));
    EXPECT_TRUE(second.contains(u"Fixed."_s));
    EXPECT_FALSE(second.contains(u"Batch 1 of 2"_s));

    // Each prompt is a task of its own, titled with the trimmed prompt.
    const QList<CodeSession::TaskRecord> &tasks = session.tasks();
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks.at(0).title, u"fix the login label"_s);
    EXPECT_EQ(tasks.at(1).status, Status::Done);
    // Both replies are plain answers without a tool call, and no checkpoint may be left behind for
    // them.
    EXPECT_TRUE(undo.checkpoints(chat.currentConversationID()).isEmpty());
    // Reads the conversation back through otherStore() instead of the chat's own list, so this
    // checks what was saved and not just what is shown.
    const auto saved = otherStore().conversation(*chat.currentConversationID());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->messages.size(), 8);
}

// The number of a counter is written without a group separator, while the closing count follows
// the default locale. Only a count above 999 can show the difference, hence the row with 1001
// prompts.
TEST_F(BatchCommandTest, CountersStayPlainAndTheClosingCountIsGrouped)
{
    // The default locale belongs to the whole process. It is fixed here so that the separator is a
    // comma on every machine, and set back at the end so that later tests do not inherit it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Row {
        const char *name;
        int prompts;
        QString lastCounter;
        QString closing;
    };
    const QList<Row> rows{
        {"one prompt", 1, u"Batch 1 of 1"_s, u"Batch finished: 1 prompt."_s},
        {"1,001 prompts", 1001, u"Batch 1001 of 1001"_s, u"Batch finished: 1,001 prompts."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray file;
        for (int i = 1; i <= row.prompts; ++i)
            file += "task " + QByteArray::number(i) + '\n';
        write(u"many.txt"_s, file);
        // Starts the row with exactly as many replies as it has prompts, since each prompt here is
        // answered by one request.
        client.replies.clear();
        for (int i = 0; i < row.prompts; ++i)
            client.replies.append(ScriptedModelClient::answer(u"ok"_s));
        // Each prompt's history holds every exchange before it: keep no bodies.
        client.beforeAnswer = [this](int) { client.bodies.clear(); };
        ChatViewModel &chat = codeChat();
        // A thousand agent runs in one batch take a while under the sanitizers.
        run(chat, u"/batch many.txt"_s, std::chrono::minutes(4));
        const QStringList shown = contents(chat);
        EXPECT_EQ(shown.last(), row.closing);
        // The last four messages are counter, prompt, reply and closing line, so the last counter
        // is at size - 4. With one prompt there are 5 messages and this is index 1.
        EXPECT_EQ(shown.at(shown.size() - 4), row.lastCounter);
    }
    QLocale::setDefault(QLocale::c());
}

// Stopping one prompt must end the whole batch, not just move on to the next line of the file.
TEST_F(BatchCommandTest, StopInThePromptThreeOfFiveEndsTheBatch)
{
    write(u"five.txt"_s, "one\ntwo\nthree\nfour\nfive\n");
    for (int i = 0; i < 5; ++i)
        client.replies.append(ScriptedModelClient::answer(u"done"_s));
    ChatViewModel &chat = codeChat();
    // Each prompt takes one request here, so turn 3 belongs to the prompt "three". The stop
    // arrives while that request is still waiting for its answer.
    client.beforeAnswer = [&chat](int turn) {
        if (turn == 3)
            chat.stopRun();
    };
    run(chat, u"/batch five.txt"_s);

    EXPECT_EQ(chat.errorMessage(), u"Stopped."_s);
    const QStringList shown = contents(chat);
    // The third prompt stays visible but its scripted reply is never shown, and neither a further
    // counter nor a closing line follows.
    EXPECT_EQ(shown.last(), u"three"_s);
    EXPECT_FALSE(shown.contains(u"four"_s));
    EXPECT_FALSE(shown.last().startsWith(u"Batch finished"_s));
    const QList<CodeSession::TaskRecord> &tasks = session.tasks();
    // Tasks are recorded as prompts start, so "four" and "five" leave none. The finished second
    // task keeps its status, and only the one that was interrupted is marked as stopped.
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks.at(1).status, Status::Done);
    EXPECT_EQ(tasks.at(2).status, Status::Stopped);
    EXPECT_TRUE(undo.checkpoints(chat.currentConversationID()).isEmpty());
}

// A prompt that uses up its steps does not end the batch: its notice is raised at once, and the
// next prompt still runs.
TEST_F(BatchCommandTest, TheStepNoticeComesBeforeTheNextPrompt)
{
    write(u"a.txt"_s, "alpha\n");
    write(u"two.txt"_s, "read a lot\nthen stop\n");
    const QString read = u"{\"path\":\"a.txt\"}"_s;
    // Nine tool calls and the text reply after them make ten requests for the first prompt, which
    // is the number in the notice. The eleventh reply is left for the second prompt.
    for (int i = 0; i < 9; ++i)
        client.replies.append(ScriptedModelClient::calls({{u"read_file"_s, read}}));
    client.replies.append(ScriptedModelClient::answer(u"Read it all."_s));
    client.replies.append(ScriptedModelClient::answer(u"Stopped there."_s));
    ChatViewModel &chat = codeChat();
    qsizetype shownAtNotice = -1;
    // Records how many messages were on screen when the notice was set. The signal also fires when
    // the line is cleared, so changes to no message are passed over.
    QObject::connect(&chat, &ChatViewModel::errorMessageChanged, [&] {
        if (chat.errorMessage())
            shownAtNotice = chat.messages().size();
    });
    run(chat, u"/batch two.txt"_s);

    const QStringList shown = contents(chat);
    // The notice still stands after the second prompt has run, so starting that prompt must not
    // clear it.
    EXPECT_EQ(chat.errorMessage(), u"Agent stopped after 10 steps. Send a follow-up to continue."_s);
    // Again 1 + 2 * 3 + 1 messages: the nine tool calls carry no text and add none of their own.
    // Four of them (command, counter, prompt, reply) were there at the notice.
    ASSERT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.at(3), u"Read it all."_s);
    // The notice came with the first reply, before the second counter.
    EXPECT_EQ(shownAtNotice, 4);
    EXPECT_EQ(shown.at(4), u"Batch 2 of 2"_s);
    EXPECT_EQ(shown.last(), u"Batch finished: 2 prompts."_s);
}

// Naming a file and choosing it in the panel are two ways of reading, and both must cut a long
// file at the same place and drop the line that the cut goes through.
TEST_F(BatchCommandTest, ALongFileGivesTheSamePromptsNamedOrChosen)
{
    // Two prompts, remarks up to past the read limit, and a prompt cut by it.
    QByteArray file = "first prompt\nsecond prompt\n";
    // A filler line is 21 bytes long, so the loop ends between 20 and 0 bytes before the limit.
    // The next prompt takes 36 bytes with its line end, so it always reaches past the limit and at
    // most its first 20 bytes can be read.
    while (file.size() < BatchPrompts::readLimit - 20)
        file += "# filler remark line\n";
    file += "a prompt the cut goes right through\n";
    while (file.size() < 300000)
        file += "late prompt\n";
    write(u"long.txt"_s, file);

    const QString named = BatchPrompts::readNamed(u"long.txt"_s, project, {});
    const QString chosen = BatchPrompts::readChosen(project + u"/long.txt"_s);
    // Compares the raw text before parsing, so a difference in the cut shows even where both texts
    // would give the same prompts.
    EXPECT_EQ(named, chosen);
    EXPECT_EQ(BatchPrompts::parse(named), (QStringList{u"first prompt"_s, u"second prompt"_s}));

    for (const bool fromPanel : {false, true}) {
        SCOPED_TRACE(fromPanel ? "chosen" : "named");
        client.replies = {ScriptedModelClient::answer(u"1"_s), ScriptedModelClient::answer(u"2"_s)};
        ChatViewModel &chat = codeChat();
        // An answer is queued only for the pass that opens the panel. The count of one panel at
        // the end shows that the named pass never asked.
        if (fromPanel)
            panels.answer({project + u"/long.txt"_s});
        run(chat, fromPanel ? u"/batch"_s : u"/batch long.txt"_s);
        // A chosen file is shown as if its name had been typed, relative to the project folder
        // although the panel returned a full path.
        EXPECT_EQ(contents(chat).first(), u"/batch long.txt"_s);
        EXPECT_EQ(contents(chat).last(), u"Batch finished: 2 prompts."_s);
    }
    ASSERT_EQ(panels.asked.size(), 1);
    EXPECT_EQ(panels.asked.at(0).panel, testsupport::ScriptedPanels::Panel::Open);
    EXPECT_EQ(panels.asked.at(0).request.acceptLabel, u"Run Batch"_s);
    EXPECT_EQ(panels.asked.at(0).request.message,
              u"Choose a file of prompts: one per line. Blank lines and lines starting with # are skipped."_s);
    EXPECT_EQ(panels.asked.at(0).request.folder, project);
}

// A byte-order mark before a remark on the first line leaves it a remark, named or chosen.
TEST_F(BatchCommandTest, AByteOrderMarkIsNoPartOfTheFirstLine)
{
    // The first three bytes are the UTF-8 byte-order mark. If it stayed in the text, the first
    // line would not begin with # and would run as a third prompt. The CRLF line ends must not
    // leave a carriage return on the prompts either.
    write(u"marked.txt"_s, "\xEF\xBB\xBF# morning jobs\r\nfix the login label\r\nadd a test\r\n");
    for (const bool fromPanel : {false, true}) {
        SCOPED_TRACE(fromPanel ? "chosen" : "named");
        client.replies = {ScriptedModelClient::answer(u"Fixed."_s), ScriptedModelClient::answer(u"Added."_s)};
        // Emptied for each pass, so that the final count of 2 covers this pass alone.
        client.bodies.clear();
        ChatViewModel &chat = codeChat();
        if (fromPanel)
            panels.answer({project + u"/marked.txt"_s});
        run(chat, fromPanel ? u"/batch"_s : u"/batch marked.txt"_s);
        EXPECT_EQ(contents(chat), (QStringList{u"/batch marked.txt"_s, u"Batch 1 of 2"_s, u"fix the login label"_s,
                                               u"Fixed."_s, u"Batch 2 of 2"_s, u"add a test"_s, u"Added."_s,
                                               u"Batch finished: 2 prompts."_s}));
        EXPECT_EQ(client.bodies.size(), 2);
    }
}

// Covers the ways a batch can end before its first prompt. Whatever the row shows, no request may
// reach the model, which is checked once for all rows at the end.
TEST_F(BatchCommandTest, NothingRunsWithoutAFileOfPrompts)
{
    // The second remark is indented: blanks before the # do not turn it into a prompt.
    write(u"remarks.txt"_s, "# one\n   # two\n\n");
    struct Row {
        const char *name;
        QString typed;
        bool withFolder;
        // None: the panel is cancelled and nothing is shown.
        std::optional<QString> reply;
    };
    const QList<Row> rows{
        {"only remarks", u"/batch remarks.txt"_s, true, u"remarks.txt has no prompts in it."_s},
        {"a missing file", u"/batch missing.txt"_s, true, std::nullopt},
        {"a file outside", u"/batch ../outside.txt"_s, true, std::nullopt},
        {"the panel cancelled", u"/batch"_s, true, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = codeChat();
        send(chat, row.typed);
        // No answer is queued in panels, which stands for a cancelled panel. The command then
        // leaves no message, no active command and no text in the composer.
        if (row.typed == u"/batch"_s) {
            EXPECT_TRUE(chat.messages().isEmpty());
            EXPECT_FALSE(chat.activeCommand().has_value());
            EXPECT_TRUE(chat.inputText().isEmpty());
            continue;
        }
        // The file is read after send() returns, so the answer has to be waited for. Two messages
        // are expected: the typed command and the reply to it.
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return chat.messages().size() == 2; }));
        EXPECT_EQ(chat.messages().at(0).content, row.typed);
        // For a file row without a reply, the wording is left open and only some explanation is
        // required.
        if (row.reply)
            EXPECT_EQ(chat.messages().at(1).content, *row.reply);
        else
            EXPECT_FALSE(chat.messages().at(1).content.isEmpty());
        EXPECT_FALSE(chat.isLoading());
    }
    EXPECT_TRUE(client.bodies.isEmpty());
}

TEST_F(BatchCommandTest, ANamedFileNeedsAVoduzoFolder)
{
    // A workspace of its own, without a folder.
    UserDefaults fresh{home.file(u"fresh.conf"_s)};
    // Refers to fresh, and the chat below refers to this workspace. Being declared in this order,
    // they are destroyed in reverse, so nothing outlives what it uses.
    VoduzoWorkspace none{fresh};
    ChatViewModel::Services given = services();
    // Takes over the fixture's services, with the workspace replaced by the one without a folder
    // and no store context. Fields not named here keep their defaults.
    ChatViewModel withoutFolder(ChatViewModel::Services{
        .defaults = given.defaults,
        .sync = given.sync,
        .connectors = given.connectors,
        .customCommands = given.customCommands,
        .terminalChats = given.terminalChats,
        .workspace = none,
        .session = given.session,
        .undo = given.undo,
        .codeSettings = given.codeSettings,
        .client = given.client,
        .agentStepPause = given.agentStepPause,
        .storeContext = nullptr,
        .storeServices = given.storeServices,
    });
    withoutFolder.setMode(AppMode::Code);
    // No prompts.txt is written in this test. The reply is still about the folder, and it is there
    // as soon as send() returns, so the folder is checked before any file.
    send(withoutFolder, u"/batch prompts.txt"_s);
    ASSERT_EQ(withoutFolder.messages().size(), 2);
    EXPECT_EQ(withoutFolder.messages().at(1).content,
              u"Choose a Voduzo folder first, from the + menu (Voduzo folder\u2026)."_s);
}

} // namespace
