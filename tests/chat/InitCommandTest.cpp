/*
 * Checks /init from the typed line to what it leaves behind: the request to the agent, VANTRY.md
 * on disk, the replies in the chat, the undo checkpoints and the terminal chat. Most tests choose
 * a project folder, set the sandbox mode, script the model's replies and then call init, which
 * sends the line and waits for the run to end. In ask mode the decision comes from a static
 * confirmation hook, which notes each request in `asked` and is cleared with the fixture. The
 * markdownFile table needs no fixture, and the last test uses a real model client with a fake
 * server.
 */
#include "ServedChatFixture.h"

#include "agents/LocalToolExecutor.h"
#include "code/LineDiff.h"
#include "commands/CodeReplies.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Status = CodeSession::TaskRecord::Status;
using testsupport::ScriptedReply;

namespace {

// Sent when the project has no VANTRY.md yet; `improveRequest` is sent when there is one. The
// tests compare both word for word.
const QString createRequest = u"Create VANTRY.md for this project."_s;
const QString improveRequest =
    u"Improve VANTRY.md for this project: read it and the code, then reply with the whole updated file."_s;
const QString readOnlyNote = u"The sandbox is read-only (/sandbox), so VANTRY.md was not written."_s;
// Follows the shown file when ask mode ends without approval: no hook is set, the user declines,
// or the diff is too long to show.
const QString leftNote = u"VANTRY.md was left as it was."_s;
const QString noFileNote = u"No file came back, so VANTRY.md is unchanged. Try /init again."_s;
// The model's reply has a sentence on either side of the fenced block. Just the two lines within
// the fences, each with its line end, make up `draftedFile`.
const QString drafted = u"Here it is:\n```markdown\n# App\nBuild with make.\n```\nSaved for you."_s;
const QString draftedFile = u"# App\nBuild with make.\n"_s;

// The reply expected after a write. The caller spells out the count, such as 1 line or 2 lines, so
// the singular and plural forms are both checked.
QString written(const QString &word, const QString &count, const QString &file)
{
    return word + u" VANTRY.md ("_s + count
           + u"). The agent reads it with every message, here and in the terminal.\n\n"_s
           + CodeReplies::fenced(file, u"markdown"_s);
}

// The reply expected when the file was drafted but not written. It carries the whole text, so the
// user can still copy it.
QString unwritten(const QString &file)
{
    return u"This is what VANTRY.md would say:\n\n"_s + CodeReplies::fenced(file, u"markdown"_s);
}

// None leaves the app without a confirmation hook, which is not the same as a hook that declines:
// with None nobody is asked.
enum class Hook { None, Approves, Declines };

// Held through a shared pointer, so the hook's copy stays valid for as long as the hook is kept.
struct Asked {
    QList<PendingToolCall> requests;
};

// A free coroutine with parameters taken by value, which are kept in its own frame. Were the
// hook's lambda itself the coroutine, its captures would live in the closure and could be gone
// before the task ran.
QCoro::Task<bool> decide(std::shared_ptr<Asked> asked, PendingToolCall request, bool approve)
{
    asked->requests.append(std::move(request));
    co_return approve;
}

// Code mode over the folder "project" of the temporary home, the agent answered by the script.
class InitCommandTest : public ChatFixture
{
protected:
    // The hook is static and outlives the fixture, so one left in place would answer for later
    // tests.
    ~InitCommandTest() override { LocalToolExecutor::setOnConfirmationRequired({}); }

    // Opens an empty Code-mode chat in a new view model. Table tests call it once per row, which
    // resets the chat but not the fixture's session, client or files.
    ChatViewModel &codeChat(bool withFolder = true)
    {
        // mkpath also succeeds for a folder that is already there, so repeated calls are fine.
        if (withFolder) {
            QDir().mkpath(project);
            workspace.choose(project);
        }
        ChatViewModel &chat = make();
        chat.setMode(AppMode::Code);
        return chat;
    }

    // Types "/init", sends it and waits for the run's end.
    void init(ChatViewModel &chat)
    {
        chat.setInputText(u"/init"_s);
        chat.sendMessage();
        // A failed assertion leaves this helper and not the test that called it, so the checks
        // after the call still run.
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    }

    void install(Hook hook)
    {
        // An empty function takes away a hook that an earlier row installed.
        if (hook == Hook::None) {
            LocalToolExecutor::setOnConfirmationRequired({});
            return;
        }
        // The decision is fixed when the hook is installed; the shared record is copied into it.
        LocalToolExecutor::setOnConfirmationRequired(
            [asked = asked, approve = hook == Hook::Approves](PendingToolCall request, CancellationToken) {
                return decide(asked, std::move(request), approve);
            });
    }

    // Replaces earlier text. The project folder must exist, so this comes after codeChat.
    void writeNotes(const QByteArray &text)
    {
        QFile file(notesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The file's text; none when it is missing.
    std::optional<QString> notes() const
    {
        QFile file(notesPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }

    QString notesPath() const { return project + u"/VANTRY.md"_s; }

    // A terminal chat started in the project folder, open in Code mode, the sandbox on auto.
    ChatViewModel &openTerminalChatInProject(const TerminalChat &terminal)
    {
        // No folder is chosen here: the project comes from the terminal chat's own workspace.
        ChatViewModel &chat = codeChat(false);
        chat.select(terminal.id);
        // Set last, so the run starts in auto mode whatever opening the chat did to the setting.
        codeSettings.setSandbox(SandboxMode::Auto);
        return chat;
    }

    TerminalChat projectTerminalChat()
    {
        // terminalChat has already saved the chat without a folder, so it is saved again under the
        // same id with the project as its workspace.
        TerminalChat terminal = terminalChat();
        terminal.workspace = project;
        terminalChats.save(terminal, true);
        return terminal;
    }

    // The user's request in the agent's first turn.
    QString agentRequest() const
    {
        // Reads the first recorded request, so a test with several runs must clear `client.bodies`
        // before each, and the last message in it, which is the user's.
        const QJsonArray messages = client.bodies.at(0).value(u"messages"_s).toArray();
        return messages.last().toObject().value(u"content"_s).toString();
    }

    QString systemPrompt() const
    {
        return client.bodies.at(0).value(u"messages"_s).toArray().at(0).toObject().value(u"content"_s).toString();
    }

    // The contents of the chat's messages after the "/init" line.
    static QStringList replies(const ChatViewModel &chat)
    {
        // Starts at 1 to leave out the echo of the command.
        QStringList contents;
        for (qsizetype i = 1; i < chat.messages().size(); ++i)
            contents.append(chat.messages().at(i).content);
        return contents;
    }

    QStringList checkpointTitles(const ChatViewModel &chat) const
    {
        QStringList titles;
        // Looks at the checkpoints of the open conversation, so those of earlier rows, made in
        // other chats, do not count.
        for (const TaskCheckpoint &each : undo.checkpoints(chat.currentConversationID()))
            titles.append(each.title);
        return titles;
    }

    const QString project = home.file(u"project"_s);
    std::shared_ptr<Asked> asked = std::make_shared<Asked>();
};

// markdownFile is static, so the rules for finding the file in a reply are tested without a view
// model, a folder or a run.
TEST(InitCommandMarkdownFile, MarkdownFileIsTakenFromTheReply)
{
    struct Row {
        const char *name;
        QString reply;
        std::optional<QString> file;
    };
    // A block opened as markdown or md, in either case, runs to the last fence and not the
    // nearest, so a file with its own code blocks stays whole. The price is that a later block is
    // taken in too. Without such a closed block the whole reply counts if it starts with a
    // heading, trimmed to one final line end. Otherwise, or when the block is blank, there is no
    // file.
    const Row rows[] = {
        {"a fenced file", u"Here it is:\n```markdown\n# App\nBuild with make.\n```\nDone."_s,
         u"# App\nBuild with make.\n"_s},
        {"md and capitals count", u"  ```MD\t\n# App\n```"_s, u"# App\n"_s},
        {"text after the word does not count", u"```markdown file\n# App\n```"_s, std::nullopt},
        {"another language does not count", u"```text\nnotes\n```"_s, std::nullopt},
        {"a tilde fence does not count", u"~~~markdown\n# App\n~~~"_s, std::nullopt},
        {"inner blocks stay, up to the last fence", u"```markdown\n# App\n```sh\nmake\n```\n```\ntrailing"_s,
         u"# App\n```sh\nmake\n```"_s + u'\n'},
        {"a later block in another language is taken in", u"```markdown\n# App\n```\nthen\n```json\n{}\n```"_s,
         u"# App\n```\nthen\n```json\n{}"_s + u'\n'},
        {"no fence, a heading", u"\n# App\n\nRun it.\n\n"_s, u"# App\n\nRun it.\n"_s},
        {"no fence, no heading", u"The project builds with make."_s, std::nullopt},
        {"a heading without its blank", u"#App"_s, std::nullopt},
        {"an opening without a later fence, headed", u"# App\n```markdown\nmore"_s, u"# App\n```markdown\nmore\n"_s},
        {"an opening without a later fence, no heading", u"```markdown\n# App"_s, std::nullopt},
        {"an empty block", u"```markdown\n\n   \n```"_s, std::nullopt},
        {"a carriage return stays in its line", u"```markdown\r\n# App\r\n```"_s, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatViewModel::markdownFile(row.reply), row.file);
    }
}


// The file as the sandbox mode allows: written at once, only shown, or put to the user first.
TEST_F(InitCommandTest, TheFileIsWrittenAsTheSandboxModeSays)
{
    // `earlier` is the file before the run, none for a missing one; `replies` leaves out the echo.
    struct Row {
        const char *name;
        SandboxMode mode;
        Hook hook;
        std::optional<QByteArray> earlier;
        bool writes;
        QStringList replies;
    };
    const QString update = written(u"Updated"_s, u"2 lines"_s, draftedFile);
    // The read-only row has an approving hook on purpose: it shows that the mode settles the
    // matter before the user could be asked.
    const QList<Row> rows{
        {"auto, a new file", SandboxMode::Auto, Hook::None, std::nullopt, true,
         {written(u"Wrote"_s, u"2 lines"_s, draftedFile)}},
        {"auto, a file replaced", SandboxMode::Auto, Hook::None, "# Old\n", true, {update}},
        {"read-only", SandboxMode::ReadOnly, Hook::Approves, "# Old\n", false, {unwritten(draftedFile), readOnlyNote}},
        {"ask without a hook", SandboxMode::Ask, Hook::None, std::nullopt, false, {unwritten(draftedFile), leftNote}},
        {"ask, declined", SandboxMode::Ask, Hook::Declines, std::nullopt, false, {unwritten(draftedFile), leftNote}},
        {"ask, approved", SandboxMode::Ask, Hook::Approves, "# Old\n", true, {update}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The row before may have written the file, and its presence decides which request is
        // sent.
        QFile::remove(notesPath());
        ChatViewModel &chat = codeChat();
        if (row.earlier)
            writeNotes(*row.earlier);
        codeSettings.setSandbox(row.mode);
        install(row.hook);
        // Both lists grow from row to row, and the helpers read the first entry, so they are
        // emptied before each run.
        asked->requests.clear();
        client.bodies.clear();
        client.replies = {ScriptedModelClient::answer(drafted)};

        init(chat);

        EXPECT_FALSE(chat.errorMessage());
        EXPECT_EQ(agentRequest(), row.earlier ? improveRequest : createRequest);
        // The session is shared by all rows, so the newest task is the one of this run.
        EXPECT_EQ(session.tasks().constLast().title, row.earlier ? u"Updating VANTRY.md"_s : u"Writing VANTRY.md"_s);
        EXPECT_EQ(session.tasks().constLast().status, Status::Done);
        // One more than the replies for the echo: 2 after a write, 3 when a note explains why
        // nothing was written.
        ASSERT_EQ(chat.messages().size(), row.replies.size() + 1);
        EXPECT_EQ(chat.messages().at(0).content, u"/init"_s);
        EXPECT_TRUE(chat.messages().at(0).isLocal);
        EXPECT_EQ(replies(chat), row.replies);
        // The reply with the file counts as the agent's and names its model, while the echo and
        // the closing note are the app's own.
        EXPECT_FALSE(chat.messages().at(1).isLocal);
        EXPECT_EQ(chat.messages().at(1).respondingModel, chat.directModel());
        if (row.replies.size() == 2) {
            EXPECT_TRUE(chat.messages().at(2).isLocal);
        }

        const std::optional<QString> before =
            row.earlier ? std::optional<QString>(QString::fromUtf8(*row.earlier)) : std::nullopt;
        // Without a write the earlier text must still be there, or the file must still be missing.
        EXPECT_EQ(notes(), row.writes ? std::optional<QString>(draftedFile) : before);
        // A written file can be undone, a created one too.
        EXPECT_EQ(checkpointTitles(chat).contains(u"/init"_s), row.writes);

        // A request is expected just in ask mode with a hook, so for two of the six rows.
        const bool asks = row.mode == SandboxMode::Ask && row.hook != Hook::None;
        ASSERT_EQ(asked->requests.size(), asks ? 1 : 0);
        if (asks) {
            const PendingToolCall &request = asked->requests.at(0);
            EXPECT_EQ(request.tool, u"write_file"_s);
            EXPECT_EQ(request.risk, ConnectorRisk::Edit);
            EXPECT_FALSE(request.id.isNull());
            // The word follows from whether a file was there. For a new file the diff is taken
            // against empty text.
            const QString verb = row.earlier ? u"Replace"_s : u"Create"_s;
            EXPECT_EQ(request.summary, verb + u" VANTRY.md:\n\n"_s
                                           + LineDiff::render(before.value_or(QString()), draftedFile, 2, 30000));
        }
    }
}

// The agent itself may not write, whatever the sandbox; it is told to reply with the file.
TEST_F(InitCommandTest, TheAgentRunsReadOnlyWithItsInstructions)
{
    ChatViewModel &chat = codeChat();
    // Auto mode would let an ordinary run write, so the refusal below comes from /init itself.
    codeSettings.setSandbox(SandboxMode::Auto);
    const QJsonObject write{{u"path"_s, u"other.txt"_s}, {u"content"_s, u"changed"_s}};
    // The agent first tries to write another file through its tool and then answers. The call has
    // no effect, and the run goes on to the file in the answer.
    client.replies = {
        ScriptedModelClient::calls({{u"write_file"_s, QString::fromUtf8(QJsonDocument(write).toJson())}}),
        ScriptedModelClient::answer(u"```md\n# One line\n```"_s)};

    init(chat);

    EXPECT_FALSE(QFile::exists(project + u"/other.txt"_s));
    EXPECT_TRUE(systemPrompt().contains(u"then reply with the whole of VANTRY.md in one ```markdown block"_s));
    EXPECT_TRUE(systemPrompt().contains(u"The sandbox is read-only"_s));
    EXPECT_EQ(notes(), u"# One line\n"_s);
    EXPECT_EQ(replies(chat), QStringList{written(u"Wrote"_s, u"1 line"_s, u"# One line\n"_s)});
}

// /undo puts back the file /init replaced, and removes the one it created.
TEST_F(InitCommandTest, UndoPutsBackWhatInitChanged)
{
    for (const std::optional<QString> &earlier : {std::optional<QString>(u"# Old notes\n"_s), std::optional<QString>()}) {
        SCOPED_TRACE(earlier ? "a replaced file" : "a created file");
        QFile::remove(notesPath());
        ChatViewModel &chat = codeChat();
        if (earlier)
            writeNotes(earlier->toUtf8());
        codeSettings.setSandbox(SandboxMode::Auto);
        client.replies = {ScriptedModelClient::answer(drafted)};
        init(chat);
        // Without this check the created-file case would pass even if /init had written nothing,
        // since a missing file is also what /undo should leave.
        ASSERT_EQ(notes(), draftedFile);

        chat.runLocalCommand(CodeCommand::Undo, QString());
        // For a created file `earlier` is none, which notes returns once the file is gone.
        ASSERT_TRUE(testsupport::waitUntil([this, &earlier] { return notes() == earlier; }));
    }
}

// A VANTRY.md that is not UTF-8 text cannot be kept for /undo, so /init leaves it alone and says
// why before any agent run.
TEST_F(InitCommandTest, AFileThatIsNotUtf8IsLeftAsItIs)
{
    // The byte e9 starts a longer sequence in UTF-8, but a blank follows it, so the text cannot be
    // decoded.
    const QByteArray latin1 = "# Caf\xe9 notes\n";
    ChatViewModel &chat = codeChat();
    writeNotes(latin1);
    codeSettings.setSandbox(SandboxMode::Auto);
    // A good reply stands ready, so an agent run would show up both in `client.bodies` and in the
    // file.
    client.replies = {ScriptedModelClient::answer(drafted)};
    init(chat);

    EXPECT_EQ(replies(chat), QStringList{u"VANTRY.md is not UTF-8 text, so /init leaves it as it is: save it as UTF-8 "
                                         "and run /init again."_s});
    EXPECT_TRUE(client.bodies.isEmpty());
    QFile file(notesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared as bytes, because notes would decode the text and hide a change to the byte that is
    // not UTF-8.
    EXPECT_EQ(file.readAll(), latin1);
    EXPECT_TRUE(undo.checkpoints(chat.currentConversationID()).isEmpty());
}

TEST_F(InitCommandTest, AReplyWithoutAFileIsShownAndNothingIsWritten)
{
    // The second reply has the right fence but nothing in it, and is treated like a reply without
    // a block: shown as it came, with the note after it.
    for (const QString &reply : {u"I could not find any sources."_s, u"```markdown\n\n```"_s}) {
        SCOPED_TRACE(reply.toStdString());
        ChatViewModel &chat = codeChat();
        writeNotes("# Kept\n");
        codeSettings.setSandbox(SandboxMode::Auto);
        client.replies = {ScriptedModelClient::answer(reply)};
        init(chat);
        // The extra parentheses keep the comma within the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(replies(chat), (QStringList{reply, noFileNote}));
        EXPECT_FALSE(chat.messages().at(1).isLocal);
        EXPECT_EQ(notes(), u"# Kept\n"_s);
    }
}

// A change too long to show in full is not put to the user at all.
TEST_F(InitCommandTest, AskModeWithADiffCutShortAsksNothing)
{
    ChatViewModel &chat = codeChat();
    codeSettings.setSandbox(SandboxMode::Ask);
    // The hook would approve, so nothing but the length of the diff keeps the file from being
    // written.
    install(Hook::Approves);
    QString file = u"# Big\n"_s;
    while (file.size() < 31000)
        file += u"A line of the layout that goes on for a while.\n"_s;
    // `file` ends with a line end, so the closing fence stands on a line of its own.
    client.replies = {ScriptedModelClient::answer(u"```markdown\n"_s + file + u"```"_s)};
    init(chat);
    EXPECT_TRUE(asked->requests.isEmpty());
    // The chat still gets the full text, as if the user had declined.
    EXPECT_EQ(replies(chat), (QStringList{unwritten(file), leftNote}));
    EXPECT_EQ(notes(), std::nullopt);
}

TEST_F(InitCommandTest, StopEndsTheRunWithTheFileUntouched)
{
    ChatViewModel &chat = codeChat();
    codeSettings.setSandbox(SandboxMode::Auto);
    client.replies = {ScriptedModelClient::answer(drafted)};
    // Called before the scripted answer is handed over, so the stop falls in the middle of the
    // run.
    client.beforeAnswer = [&chat](int) { chat.stopRun(); };
    init(chat);
    EXPECT_EQ(chat.errorMessage(), u"Stopped."_s);
    EXPECT_EQ(session.tasks().constLast().status, Status::Stopped);
    // The echo stays alone: a stopped run posts neither the draft nor a note.
    EXPECT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(notes(), std::nullopt);
}

// A folder in the file's place cannot be replaced: the run reports it and posts nothing.
TEST_F(InitCommandTest, AFailedWriteIsReportedWithoutAReply)
{
    ChatViewModel &chat = codeChat();
    // Makes a folder named VANTRY.md, which lets the agent run go through and fails the write
    // after it.
    QDir().mkpath(notesPath());
    codeSettings.setSandbox(SandboxMode::Auto);
    client.replies = {ScriptedModelClient::answer(drafted)};
    init(chat);
    ASSERT_TRUE(chat.errorMessage());
    // The wording of the failure is left open; it just has to say something.
    EXPECT_FALSE(chat.errorMessage()->isEmpty());
    EXPECT_EQ(chat.messages().size(), 1);
    EXPECT_TRUE(QFileInfo(notesPath()).isDir());
    // A checkpoint here would offer to undo a change that was not made.
    EXPECT_FALSE(checkpointTitles(chat).contains(u"/init"_s));
}

TEST_F(InitCommandTest, WithoutAFolderNothingRuns)
{
    ChatViewModel &chat = codeChat(false);
    init(chat);
    EXPECT_EQ(replies(chat), QStringList{u"Choose a Voduzo folder first, from the + menu (Voduzo folder…)."_s});
    EXPECT_TRUE(chat.messages().at(1).isLocal);
    // The missing folder is noticed before a model call is made or a task is recorded.
    EXPECT_TRUE(client.bodies.isEmpty());
    EXPECT_TRUE(session.tasks().isEmpty());
}

// With a terminal chat open, a written file is remembered there; a failed write leaves it alone.
TEST_F(InitCommandTest, AWrittenFileIsRememberedInTheTerminalChat)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "a failed write" : "a write");
        // Clears whatever the row before left at the file's path, be it a file or a folder.
        QDir(project).removeRecursively();
        QDir().mkpath(fails ? notesPath() : project);
        const TerminalChat terminal = projectTerminalChat();
        ChatViewModel &chat = openTerminalChatInProject(terminal);
        client.replies = {ScriptedModelClient::answer(drafted)};

        init(chat);

        const std::optional<TerminalChat> remembered = terminalChats.chat(terminal.id);
        ASSERT_TRUE(remembered);
        if (fails) {
            EXPECT_TRUE(chat.errorMessage());
            // The one turn is the question that terminalChat stored.
            EXPECT_EQ(remembered->turns.size(), 1);
            continue;
        }
        EXPECT_FALSE(chat.errorMessage());
        // The stored question, the request and the reply. The request is remembered in the words
        // sent to the agent, not as /init.
        ASSERT_EQ(remembered->turns.size(), 3);
        EXPECT_EQ(remembered->turns.at(1).content, createRequest);
        EXPECT_EQ(remembered->turns.at(2).content, written(u"Wrote"_s, u"2 lines"_s, draftedFile)
                                                       + u"\n\n[In this turn: changed VANTRY.md]"_s);
    }
}

// A request stopped or failed before it wrote anything leaves nothing behind: what /init says on
// the way is not written into the terminal chat under that request's prompt.
TEST_F(InitCommandTest, ARunThatEndedEarlyLeavesNoPromptForInitToWrite)
{
    const QString stale = u"tidy the build files"_s;
    const QString list = u"{\"path\": \".\"}"_s;
    struct Row {
        const char *name;
        bool stops;
    };
    for (const Row &row : {Row{"stopped", true}, Row{"failed", false}}) {
        SCOPED_TRACE(row.name);
        // The chosen folder itself stays: one removed and made again in its place can be taken for
        // another folder by the file tools, which then refuse this row's listing as outside.
        QDir().mkpath(project);
        QFile::remove(QDir(project).filePath(u"VANTRY.md"_s));
        const TerminalChat terminal = projectTerminalChat();
        ChatViewModel &chat = openTerminalChatInProject(terminal);
        // Both rows end the first request before anything is written, one by a stop and the other
        // by an error from the client.
        client.replies = {row.stops ? ScriptedModelClient::answer(u"never shown"_s)
                                    : ScriptedModelClient::failure(std::runtime_error("no route"))};
        client.beforeAnswer = [&chat, row](int) {
            if (row.stops)
                chat.stopRun();
        };
        chat.setInputText(stale);
        chat.sendMessage();
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
        // Makes sure that the first request did end early, or the rest would test an ordinary
        // second run.
        ASSERT_TRUE(chat.errorMessage());

        // Left in place, this would stop the /init run as well.
        client.beforeAnswer = nullptr;
        // The text beside the tool call is what matters: it is said before the final answer, at a
        // point where a prompt kept from the first request could be stored with it.
        client.replies = {ScriptedModelClient::calls({{u"list_files"_s, list}}, u"Looking around first."_s),
                          ScriptedModelClient::answer(drafted)};
        init(chat);

        const std::optional<TerminalChat> remembered = terminalChats.chat(terminal.id);
        ASSERT_TRUE(remembered);
        QStringList contents;
        for (const TerminalChat::Turn &turn : remembered->turns)
            contents.append(turn.content);
        // Neither the first request's prompt nor the remark beside the tool call may appear, which
        // leaves three turns.
        EXPECT_EQ(contents, (QStringList{u"hello from the terminal"_s, createRequest,
                                         written(u"Wrote"_s, u"2 lines"_s, draftedFile)
                                             + u"\n\n[In this turn: changed VANTRY.md]"_s}));
    }
}

// Typed into the composer, through the real model client to the fake server, written in auto mode.
class InitCommandEndToEndTest : public ServedChatFixture
{
};

// The reply passes through the real client's parsing here, and auto mode lets the file be written
// without a hook.
TEST_F(InitCommandEndToEndTest, AFencedReplyIsWrittenInAutoMode)
{
    server.on("POST", u"/proxy/chat/completions"_s, ScriptedReply::json(200, completion(drafted)));
    const QString project = home.file(u"project"_s);
    QDir().mkpath(project);
    workspace.choose(project);
    codeSettings.setSandbox(SandboxMode::Auto);
    ChatViewModel &chat = make(&serviceClient);
    chat.setMode(AppMode::Code);
    chat.setInputText(u"/init"_s);
    chat.sendMessage();
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));

    EXPECT_FALSE(chat.errorMessage());
    // The answer calls no tools, so the run is over after one request.
    ASSERT_EQ(server.requestCount(), 1);
    const QJsonArray sent = server.requests().at(0).json().object()[u"messages"_s].toArray();
    EXPECT_EQ(sent.last()[u"content"_s].toString(), createRequest);
    QFile file(project + u"/VANTRY.md"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), draftedFile);
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_TRUE(chat.messages().at(1).content.startsWith(u"Wrote VANTRY.md ("_s));
    // Read through a second store on the same database, which shows that the echo and the reply
    // were saved and not just displayed.
    const auto saved = otherStore().conversation(*chat.currentConversationID());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->messages.size(), 2);
}

} // namespace
