// "/export" and "/branch" on the view model, with a real store, terminal chats and media folder.
#include "ChatFixture.h"

#include "code/TranscriptMarkdown.h"
#include "store/GeneratedImageStore.h"
#include "support/ScriptedFilePicker.h"

#include <QBuffer>
#include <QImageReader>

using namespace Qt::StringLiterals;
using testsupport::ScriptedPanels;

namespace {

// Runs /export and /branch against files on disk and compares the result with the chat it came
// from. The export tests script the answer of the save panel, send the command, then read the
// written Markdown back. The branch tests reread the copy and its source from the stores, so they
// see what was saved and not just what the window shows. The panels object is shared by all view
// models of a test, so its record of asked panels has to be cleared between passes that count
// them.
class ExportCommandsTest : public ChatFixture
{
protected:
    // filePicker is pointed at the scripted panels before make() builds the view model. A test
    // that needs a project folder chooses it itself.
    ChatViewModel &codeChat()
    {
        filePicker = &panels;
        ChatViewModel &chat = make();
        chat.setMode(AppMode::Code);
        return chat;
    }

    // A chat of one exchange and a local command reply, saved.
    ChatViewModel &chatWithExchange()
    {
        const Conversation conversation =
            stored({said(u"Why does login fail?"_s), answeredBy(u"The token expired."_s),
                    said(u"/help"_s, MessageRole::User, true), said(u"Commands…"_s, MessageRole::Assistant, true)},
                   u"Fix login"_s);
        ChatViewModel &chat = codeChat();
        chat.select(conversation.id);
        return chat;
    }

    // The responding model is recorded because the export puts it in the heading above the answer,
    // and a branch has to carry it over.
    static ChatMessage answeredBy(const QString &text)
    {
        ChatMessage message(MessageRole::Assistant, text);
        message.respondingModel = AIModel::GptOSS120B;
        return message;
    }

    // Does not wait, since the callers read the transcript right after it. A reply that came later
    // would fail them.
    static void send(ChatViewModel &chat, const QString &typed)
    {
        chat.setInputText(typed);
        chat.sendMessage();
    }

    // Only creates the folder; it is not chosen as the workspace here, so a test can store it as a
    // terminal chat's own workspace.
    QString project()
    {
        const QString folder = home.file(u"project"_s);
        QDir().mkpath(folder);
        return folder;
    }

    // A file that can't be opened reads as an empty string, so a missing export fails the text
    // checks that follow instead of stopping the test here.
    static QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Encodes a small picture in memory and hands the bytes to the image store; the returned
    // filename is what messages refer to. The result is dereferenced unchecked, so a failed save
    // is not reported as a test failure of its own.
    static QString picture()
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return *GeneratedImageStore::save(png);
    }

    ScriptedPanels panels;
};

TEST_F(ExportCommandsTest, ExportWritesWhereTheArgumentSaysOrAsksThePanel)
{
    // Decides what exists on disk before the command runs. Project has no notes folder, which is
    // what makes the write to notes/chat.md fail, while ProjectWithNotes has one and the same
    // argument succeeds.
    enum class Folder { None, Project, ProjectWithNotes, ProjectWithGit };
    // One way to call /export, with the panel, file and reply it should lead to. An empty
    // "written" stands for a write that fails.
    struct Row {
        const char *name;
        Folder folder;
        QString argument;
        // The name the panel proposes; none when no panel may open.
        std::optional<QString> proposed;
        // Below the project folder (or the home folder for a panel answer).
        QString written;
        QString replyStart;
    };
    // The default name is built from the first question and ends in the current day as yyyy-MM-dd,
    // so the expected name is computed instead of fixed.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QList<Row> rows{
        {"no folder: the panel with the default name", Folder::None, QString(),
         u"vantry-why-does-login-fail-"_s + today + u".md"_s, u"chosen.md"_s, u"Saved to "_s},
        {"a path inside the project", Folder::ProjectWithNotes, u"notes/chat.md"_s, std::nullopt,
         u"notes/chat.md"_s, u"Saved to "_s},
        {"a missing folder fails the write", Folder::Project, u"notes/chat.md"_s, std::nullopt, QString(),
         u"It couldn't be saved: "_s},
        {"a path outside opens the panel", Folder::Project, u"../outside.md"_s, u"outside.md"_s, u"chosen.md"_s,
         u"Saved to "_s},
        {"a repository's own files open the panel", Folder::ProjectWithGit, u".git/hooks/pre-commit"_s,
         u"pre-commit"_s, u"chosen.md"_s, u"Saved to "_s},
        {"a name without extension keeps it", Folder::Project, u"report"_s, std::nullopt, u"report"_s,
         u"Saved to "_s},
    };
    // The row without a folder comes first: a chosen folder stays chosen.
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works below a folder of its own, row1, row2 and so on, so a file from an
        // earlier row can't pass for this row's result.
        const QString rowFolder = home.file(u"row%1"_s.arg(++index));
        const QString folder = rowFolder + u"/project"_s;
        QDir().mkpath(rowFolder);
        if (row.folder != Folder::None) {
            QDir().mkpath(folder);
            if (row.folder == Folder::ProjectWithNotes)
                QDir().mkpath(folder + u"/notes"_s);
            if (row.folder == Folder::ProjectWithGit)
                QDir().mkpath(folder + u"/.git/hooks"_s);
            workspace.choose(folder);
        }
        // The panels outlive the row. Without this, a panel opened earlier would be counted
        // against rows in which none may open.
        panels.asked.clear();
        const QString chosen = rowFolder + u"/chosen.md"_s;
        if (row.proposed)
            panels.answer({chosen});

        ChatViewModel &chat = chatWithExchange();
        const qsizetype before = chat.messages().size();
        send(chat, u"/export "_s + row.argument);

        // The command and its reply are two lines. This is an ASSERT because the checks below
        // index into the transcript at the old size.
        ASSERT_EQ(chat.messages().size(), before + 2);
        // The first row types "/export " with nothing behind the space, and the transcript keeps
        // it without that space.
        EXPECT_EQ(chat.messages().at(before).content, (u"/export "_s + row.argument).trimmed());
        const QString reply = chat.messages().last().content;
        EXPECT_TRUE(reply.startsWith(row.replyStart)) << reply.toStdString();
        EXPECT_TRUE(chat.messages().last().isLocal);
        if (row.proposed) {
            ASSERT_EQ(panels.asked.size(), 1);
            EXPECT_EQ(panels.asked.at(0).request.suggestedName, *row.proposed);
            // With a project the panel starts in the project folder, even when the argument
            // pointed outside it or into .git; without one, no folder is suggested.
            EXPECT_EQ(panels.asked.at(0).request.folder, row.folder == Folder::None ? QString() : folder);
        } else {
            EXPECT_TRUE(panels.asked.isEmpty());
        }
        // The failed write must not create the missing notes folder or leave a file there. There
        // is no text to compare, so the row ends here.
        if (row.written.isEmpty()) {
            EXPECT_FALSE(QFile::exists(folder + u"/notes/chat.md"_s));
            continue;
        }
        // A panel answer wins over the argument: "../outside.md" only supplies the proposed name,
        // and the text goes to chosen.md.
        const QString path = row.proposed ? chosen : folder + u'/' + row.written;
        const QString text = read(path);
        EXPECT_TRUE(text.startsWith(u"# Why does login fail?\n\n_Vantry · "_s)) << text.toStdString();
        // The title line ends with the app's own name only when no folder was chosen; the rows
        // with a project check just for the separator.
        EXPECT_TRUE(text.contains(row.folder == Folder::None ? u" · Vantry Code_\n\n"_s : u" · "_s));
        // Matching the very end proves that nothing follows the model's answer, so the local /help
        // pair is left out along with its reply.
        EXPECT_TRUE(text.endsWith(u"## You\n\nWhy does login fail?\n\n## Vantry ("_s + rawValue(AIModel(AIModel::GptOSS120B))
                                  + u")\n\nThe token expired.\n\n"_s))
            << text.toStdString();
        EXPECT_FALSE(text.contains(u"/help"_s));
        // No extension is added to a given name: "report" must not turn into "report.md", nor
        // "chosen.md" into "chosen.md.md".
        EXPECT_FALSE(QFile::exists(path + u".md"_s));
    }
}

TEST_F(ExportCommandsTest, ExportOfNothingOrACancelledPanel)
{
    filePicker = &panels;
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    send(chat, u"/export"_s);
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(1).content, u"Nothing to export yet."_s);
    EXPECT_TRUE(panels.asked.isEmpty());

    ChatViewModel &withExchange = chatWithExchange();
    const qsizetype before = withExchange.messages().size();
    send(withExchange, u"/export"_s);
    // No answer was scripted, so the panel opens and yields no file. The command then leaves
    // neither its own line nor a reply, and the input is cleared as after a finished command.
    ASSERT_EQ(panels.asked.size(), 1);
    EXPECT_EQ(panels.asked.at(0).panel, ScriptedPanels::Panel::Save);
    EXPECT_EQ(withExchange.messages().size(), before);
    EXPECT_FALSE(withExchange.activeCommand().has_value());
    EXPECT_TRUE(withExchange.inputText().isEmpty());
}

// The panel may answer after the user opened another chat: what is written, and where the reply
// goes, is the chat /export was typed in.
TEST_F(ExportCommandsTest, ThePanelWritesTheChatItWasTypedIn)
{
    const QString target = home.file(u"out.md"_s);
    const Conversation other = stored({said(u"Something else"_s), answeredBy(u"Yes."_s)}, u"Other"_s);
    TerminalChat terminal = terminalChat(u"From the terminal"_s);
    for (const bool fromTerminal : {false, true}) {
        SCOPED_TRACE(fromTerminal ? "a terminal chat" : "a stored conversation");
        // Both passes write to the same path, so the first pass's file has to go before the second
        // can prove anything.
        QFile::remove(target);
        ChatViewModel &chat = fromTerminal ? codeChat() : chatWithExchange();
        if (fromTerminal)
            chat.openTerminalChat(terminal);
        const QUuid source = *chat.currentConversationID();
        // Holding must be on before the command is sent, so that the answer stays pending until
        // release() and the chat can be switched in between.
        panels.holding = true;
        panels.answer({target});
        send(chat, u"/export"_s);
        ASSERT_EQ(panels.asked.size(), 1);
        panels.asked.clear();

        // From here on the open chat is not the one being exported. Code that looked up the
        // current chat when the panel answers would write "Something else".
        chat.select(other.id);
        panels.holding = false;
        panels.release();

        const QString text = read(target);
        EXPECT_TRUE(text.startsWith(fromTerminal ? u"# "_s + terminal.title : u"# Why does login fail?"_s))
            << text.toStdString();
        EXPECT_TRUE(text.contains(fromTerminal ? u"From the terminal"_s : u"The token expired."_s));
        EXPECT_FALSE(text.contains(u"Something else"_s));
        // The chat open now has no line of it.
        EXPECT_EQ(chat.messages().size(), other.messages.size());
        if (!fromTerminal) {
            // The source chat is no longer open, so its new lines can only be seen in the store:
            // the command second to last, the reply last.
            const QList<ChatMessage> kept = otherStore().conversation(source)->messages;
            ASSERT_GE(kept.size(), 2);
            EXPECT_EQ(kept.at(kept.size() - 2).content, u"/export"_s);
            EXPECT_EQ(kept.constLast().content, u"Saved to "_s + TranscriptMarkdown::abbreviatingHome(target) + u'.');
            EXPECT_TRUE(kept.constLast().isLocal);
        }
    }
}

// A terminal chat is exported from its saved file, so one without turns still gives a document,
// while an ordinary chat without messages is answered with "Nothing to export yet."
TEST_F(ExportCommandsTest, ATerminalChatExportsItsFileEvenWithoutTurns)
{
    TerminalChat chat = terminalChat(u"hello"_s);
    chat.turns.append({u"summary"_s, u"Earlier we fixed it."_s, std::nullopt, chat.created, std::nullopt});
    terminalChats.save(chat, true);
    TerminalChat empty;
    empty.id = QUuid::createUuid();
    empty.title = u"Empty"_s;
    empty.created = TerminalChat::currentDate();
    empty.updated = empty.created;
    terminalChats.save(empty, true);

    const QString target = home.file(u"out.md"_s);
    for (const TerminalChat &open : {chat, empty}) {
        SCOPED_TRACE(open.title.toStdString());
        panels.answer({target});
        ChatViewModel &view = codeChat();
        view.openTerminalChat(open);
        send(view, u"/export"_s);
        EXPECT_EQ(view.messages().last().content, u"Saved to "_s + TranscriptMarkdown::abbreviatingHome(target) + u'.');
        const QString text = read(target);
        // The two chats share one target and nothing is deleted between them, so equality in the
        // second pass also shows that the longer first export was replaced completely.
        EXPECT_EQ(text, terminalChats.chat(open.id)->markdown());
        EXPECT_EQ(text.contains(u"## Summary of earlier conversation\n\nEarlier we fixed it.\n\n"_s),
                  open.id == chat.id);
    }
}

TEST_F(ExportCommandsTest, BranchCopiesMessagesMediaAndSummary)
{
    ChatMessage photo = said(u"Look at this"_s);
    // Three cases in one list: a picture that exists, a name that climbs out of the folder, and a
    // plain name with no file behind it. Only the first may reach the copy.
    photo.attachments = {picture(), u"../x"_s, u"missing.jpg"_s};
    ChatMessage drawn = answeredBy(u"Here it is."_s);
    drawn.imageFilename = picture();
    ChatMessage escaping = answeredBy(u"And a video."_s);
    escaping.videoFilename = u"../x"_s;
    Conversation source = stored({photo, drawn, escaping}, u"Fix login"_s);
    // The summary covers the messages up to the second one, named by its id. Since a branch gives
    // its messages new ids, this reference has to be translated too.
    source.contextSummary = ContextSummary{u"We looked."_s, drawn.id};
    otherStore().save(source, ChatKind::Code);

    ChatViewModel &chat = codeChat();
    chat.select(source.id);
    // A name of 100 letters is cut to 80, the same limit /rename applies.
    const QString hundred = QString(100, u'n');
    send(chat, u"/branch "_s + hundred);

    const QString name(80, u'n');
    ASSERT_NE(chat.currentConversationID(), source.id);
    const std::optional<Conversation> copy = otherStore().conversation(*chat.currentConversationID());
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->title, name);
    EXPECT_EQ(copy->customTitle, name);
    // Three copied messages plus the local note that says where the branch came from.
    ASSERT_EQ(copy->messages.size(), 4);
    EXPECT_EQ(copy->messages.last().content,
              u"Branched from \u201CLook at this\u201D into \u201C"_s + name
                  + u"\u201D. The original is unchanged; /resume goes back to it."_s);
    EXPECT_TRUE(copy->messages.last().isLocal);
    EXPECT_EQ(chat.messages(), copy->messages);

    // Only the readable picture is copied, to a file of its own.
    ASSERT_EQ(copy->messages.at(0).attachments.size(), 1);
    // A different filename means the copy has a file of its own, so neither chat depends on the
    // other's.
    EXPECT_NE(copy->messages.at(0).attachments.at(0), photo.attachments.at(0));
    EXPECT_TRUE(copy->messages.at(0).attachments.at(0).endsWith(u".jpg"_s));
    ASSERT_TRUE(copy->messages.at(1).imageFilename.has_value());
    EXPECT_NE(copy->messages.at(1).imageFilename, drawn.imageFilename);
    EXPECT_EQ(GeneratedImageStore::read(*copy->messages.at(1).imageFilename),
              GeneratedImageStore::read(*drawn.imageFilename));
    // The escaping video name is dropped, but its message stays, text included, as the loop below
    // checks.
    EXPECT_EQ(copy->messages.at(2).videoFilename, std::nullopt);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(copy->messages.at(i).id, source.messages.at(i).id);
        EXPECT_EQ(copy->messages.at(i).content, source.messages.at(i).content);
        EXPECT_EQ(copy->messages.at(i).respondingModel, source.messages.at(i).respondingModel);
    }

    ASSERT_TRUE(copy->contextSummary.has_value());
    EXPECT_EQ(copy->contextSummary->text, u"We looked."_s);
    // Index 1 is the copy of the drawn picture's message, so the summary covers the same stretch
    // as before. Had the old id been kept, it would match no message in the branch.
    EXPECT_EQ(copy->contextSummary->through, copy->messages.at(1).id);
    EXPECT_EQ(otherStore().conversation(source.id)->contextSummary, source.contextSummary);
    EXPECT_EQ(otherStore().conversation(source.id)->messages, source.messages);
    EXPECT_FALSE(chat.activeCommand().has_value());
    EXPECT_TRUE(chat.inputText().isEmpty());
}

TEST_F(ExportCommandsTest, BranchWithoutANameAndWithNothingToCopy)
{
    ChatViewModel &chat = codeChat();
    // The /help lines are local, so although the chat isn't empty there is still nothing to
    // branch.
    send(chat, u"/help"_s);
    const qsizetype before = chat.messages().size();
    send(chat, u"/branch"_s);
    ASSERT_EQ(chat.messages().size(), before + 2);
    EXPECT_EQ(chat.messages().last().content, u"Nothing to branch yet: send a message first."_s);

    const Conversation source = stored({said(u"Fix login"_s), answeredBy(u"Done."_s)}, u"Fix login"_s);
    chat.select(source.id);
    send(chat, u"/branch"_s);
    const std::optional<Conversation> copy = otherStore().conversation(*chat.currentConversationID());
    ASSERT_TRUE(copy.has_value());
    // Without an argument the new name is the old one with " (branch)" behind it.
    EXPECT_EQ(copy->title, u"Fix login (branch)"_s);
    const QList<ChatViewModel::RecentChat> recent = chat.recentChats(10);
    const auto listed = [&recent](const QUuid &id) {
        return std::any_of(recent.cbegin(), recent.cend(), [&id](const auto &row) { return row.id == id; });
    };
    EXPECT_TRUE(listed(source.id));
    EXPECT_TRUE(listed(copy->id));
}

TEST_F(ExportCommandsTest, BranchOfATerminalChatIsANewFileWithItsParent)
{
    TerminalChat source = terminalChat(u"Fix the build"_s);
    source.title = u"Build"_s;
    source.workspace = project();
    terminalChats.save(source, true);

    ChatViewModel &chat = codeChat();
    chat.openTerminalChat(source);
    send(chat, u"/branch Try another way"_s);

    // After branching, the view has the new terminal chat open, not the source, so its id leads to
    // the file to inspect.
    ASSERT_TRUE(chat.terminalChat().has_value());
    const TerminalChat copy = *terminalChats.chat(chat.terminalChat()->id);
    EXPECT_NE(copy.id, source.id);
    EXPECT_EQ(copy.parentID, source.id);
    EXPECT_EQ(copy.turns, source.turns);
    EXPECT_EQ(copy.workspace, source.workspace);
    EXPECT_EQ(copy.title, u"Try another way"_s);
    EXPECT_TRUE(copy.namedByUser);
    EXPECT_EQ(chat.messages().last().content,
              u"Branched from \u201CBuild\u201D into \u201CTry another way\u201D. The original is unchanged; /resume "
              "goes back to it."_s);
    // The note is shown, not written into the terminal app's file; the source is untouched.
    EXPECT_EQ(copy.turns.size(), 1);
    // Compares the whole saved record, so any change to the source would show, not just one in its
    // turns.
    EXPECT_EQ(*terminalChats.chat(source.id), source);

    // Keeps title and workspace but gets a new id and no turns. The refusal must also leave this
    // chat open instead of switching to a new one.
    TerminalChat empty = source;
    empty.id = QUuid::createUuid();
    empty.turns.clear();
    terminalChats.save(empty, true);
    chat.openTerminalChat(empty);
    send(chat, u"/branch"_s);
    EXPECT_EQ(chat.messages().last().content, u"Nothing to branch yet."_s);
    EXPECT_EQ(chat.terminalChat()->id, empty.id);
}

} // namespace
