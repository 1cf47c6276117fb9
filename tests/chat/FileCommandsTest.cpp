// "/files", "/read" and "/search" on the view model over temporary project trees; the project-file
// work must never run on the main thread.
#include "ChatFixture.h"

#include "code/TranscriptMarkdown.h"

#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// Runs /files, /read and /search over a temporary project and checks both the reply and the thread
// the work ran on. The view model gets wrapped project-file calls that fail the test on the main
// thread, count themselves in offThreadCalls and then pass on to the real functions. Replies that
// need the project arrive later, so reply() waits for them, while usage errors are expected as
// soon as the command is sent. project() has to run before a command that needs a folder.
class FileCommandsTest : public ChatFixture
{
protected:
    // A Code-mode view model whose project-file calls fail the test when made on the main thread.
    ChatViewModel &codeChat()
    {
        ChatViewModel::Services given = services();
        const ProjectFileCalls real = ProjectFileCalls::real();
        std::atomic<int> *calls = &offThreadCalls;
        // A call on the main thread fails the test and is not counted, so a test that compares the
        // counter notices it a second time. The lambda holds a pointer to the counter, and the
        // wrappers below copy the lambda and the real calls, so nothing refers to this function's
        // locals once it has returned.
        const auto check = [calls] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ADD_FAILURE() << "project files were touched on the main thread";
            else
                ++*calls;
        };
        given.projectFiles = ProjectFileCalls{
            .list = [real, check](const QString &path, const QString &root, const QStringList &extras, int limit,
                                  const CancellationToken &token) {
                check();
                return real.list(path, root, extras, limit, token);
            },
            .read = [real, check](const QString &path, const QString &root, const QStringList &extras) {
                check();
                return real.read(path, root, extras);
            },
            .search = [real, check](const QString &query, const QString &path, const QString &root,
                                    const QStringList &extras, int limit, const CancellationToken &token) {
                check();
                return real.search(query, path, root, extras, limit, token);
            },
        };
        model.reset();
        model = std::make_unique<ChatViewModel>(given);
        model->setMode(AppMode::Code);
        return *model;
    }

    // Besides creating the folder this chooses it as the workspace, and it stays chosen for the
    // view models made later in the same test.
    QString project()
    {
        const QString folder = home.file(u"project"_s);
        QDir().mkpath(folder);
        workspace.choose(folder);
        return folder;
    }

    // Creates missing parent folders first, so tests can write nested paths directly. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    static void write(const QString &path, const QByteArray &contents)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // Sends the command and waits for its late reply.
    static QString reply(ChatViewModel &chat, const QString &typed)
    {
        // The old size is the reference: the reply is there once the command and one more message
        // were added. If the wait runs out, the result is a null string and the size is not
        // trusted for reading the answer.
        const qsizetype before = chat.messages().size();
        chat.setInputText(typed);
        chat.sendMessage();
        EXPECT_TRUE(testsupport::waitUntil([&chat, before] { return chat.messages().size() == before + 2; }));
        EXPECT_EQ(chat.messages().at(before).content, typed);
        return chat.messages().size() == before + 2 ? chat.messages().last().content : QString();
    }

    // Atomic because the wrapped calls raise it on other threads while the test reads it here.
    std::atomic<int> offThreadCalls{0};
};

TEST_F(FileCommandsTest, ListReadAndSearchAnswerFromTheProject)
{
    const QString folder = project();
    QDir().mkpath(folder + u"/empty"_s);
    // The name holds a real line break. The command spells it as a backslash and an n, the form in
    // which names are shown, and has to find the folder from that.
    QDir().mkpath(folder + u"/line\nbreak"_s);
    for (int i = 0; i < 205; ++i)
        write(folder + u"/many/f"_s + QString::number(i).rightJustified(3, u'0') + u".txt"_s, "x");
    write(folder + u"/two.txt"_s, "first\nsecond\n");
    // A thousand lines with a final newline are numbered as 1,001, the last one empty. 300 are
    // shown and 701 remain; the numbers are padded to four places because the whole file, not the
    // shown part, sets the width.
    QByteArray thousand;
    for (int i = 1; i <= 1000; ++i)
        thousand += "line " + QByteArray::number(i) + '\n';
    write(folder + u"/thousand.txt"_s, thousand);
    // No newline follows the last line, so this is exactly 301 lines: one past the limit, which
    // also tests the singular "1 more line".
    QByteArray threeHundredOne;
    for (int i = 1; i <= 301; ++i)
        threeHundredOne += (i > 1 ? "\n" : "") + QByteArray::number(i);
    write(folder + u"/301.txt"_s, threeHundredOne);
    write(folder + u"/tabs.py"_s, "def f():\n\treturn 1\n");
    // One long line of 300 kB: the cut and its note are two numbered lines.
    write(folder + u"/big.txt"_s, QByteArray(300000, 'b'));
    // Seventy matching lines exceed the limit of 60, so the search has to stop early and say so.
    QByteArray todos;
    for (int i = 0; i < 70; ++i)
        todos += "// TODO " + QByteArray::number(i) + '\n';
    write(folder + u"/search/todos.txt"_s, todos);
    // Upper case here, lower case in the command: the search ignores case.
    write(folder + u"/search/one.txt"_s, "a single NEEDLE here\n");
    // Sits next to the project folder, within reach of "../outside.txt". The word "secret" must
    // not appear in the refusal.
    write(home.file(u"outside.txt"_s), "secret");

    struct Row {
        const char *name;
        QString typed;
        QStringList contains;
        QStringList lacks;
    };
    // Titles show the resolved path, so links in the temporary folder's path are resolved here as
    // well before the home part is shortened.
    const QString shown = TranscriptMarkdown::abbreviatingHome(QFileInfo(folder).canonicalFilePath());
    const QList<Row> rows{
        {"an empty folder", u"/files empty"_s, {u"**"_s + shown + u"/empty**\n\n(empty)"_s}, {u"```"_s}},
        {"a folder named as names are shown", u"/files line\\nbreak"_s,
         {u"**"_s + shown + u"/line\\nbreak**\n\n(empty)"_s}, {u"```"_s}},
        {"more than 200 entries end with the stop note", u"/files many"_s,
         {u".txt\n[stopped at 200 entries; list a subfolder to see more]\n```"_s}, {}},
        {"the whole folder under its home-relative title", u"/files"_s, {u"**"_s + shown + u"**\n\n```text\n"_s}, {}},
        {"two lines and a final newline", u"/read two.txt"_s,
         {u"**two.txt**\n\n```text\n1 \u2502 first\n2 \u2502 second\n3 \u2502 \n```"_s}, {}},
        {"1,001 lines", u"/read thousand.txt"_s,
         {u"   1 \u2502 line 1\n"_s, u" 300 \u2502 line 300\n```\n\n\u2026 701 more lines"_s}, {u"line 301"_s}},
        {"301 lines", u"/read 301.txt"_s, {u"300 \u2502 300\n```\n\n\u2026 1 more line"_s}, {u"more lines"_s}},
        {"tabs", u"/read tabs.py"_s, {u"2 \u2502     return 1"_s}, {u"\t"_s}},
        {"a 300 kB file shows the truncation note", u"/read big.txt"_s,
         {u"2 \u2502 \n3 \u2502 [truncated: first 200000 of 300000 bytes]\n```"_s}, {}},
        {"a path outside: the refusal, no block", u"/read ../outside.txt"_s, {}, {u"```"_s, u"secret"_s}},
        {"a folder outside: the refusal", u"/files .."_s, {}, {u"```"_s}},
        {"no match", u"/search nothing-like-this"_s,
         {u"**\u201Cnothing-like-this\u201D** \u00B7 0 matches\n\nNothing found."_s}, {}},
        {"one match", u"/search needle"_s,
         {u"**\u201Cneedle\u201D** \u00B7 1 match\n\n```text\nsearch/one.txt:1: a single NEEDLE here\n```"_s}, {}},
        {"sixty matches and the note", u"/search TODO"_s,
         {u"**\u201CTODO\u201D** \u00B7 60 matches\n\n```text\n"_s, u"\n[stopped at 60 matches]\n```"_s}, {}},
    };
    // All rows share one view model and its growing transcript, which is why reply() counts from
    // the current size.
    ChatViewModel &chat = codeChat();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const int before = offThreadCalls;
        const QString text = reply(chat, row.typed);
        for (const QString &part : row.contains)
            EXPECT_TRUE(text.contains(part)) << text.left(400).toStdString();
        for (const QString &part : row.lacks)
            EXPECT_FALSE(text.contains(part)) << text.left(400).toStdString();
        // Exactly one call per command, refusals included, so even the check of a path outside the
        // project runs off the main thread.
        EXPECT_EQ(offThreadCalls, before + 1);
    }
}

// The rows without a folder come first because project() leaves its folder chosen. "/read" alone
// is asked for its file even without a folder, so the argument is checked before the folder.
TEST_F(FileCommandsTest, UsageAndMissingFolderAreAnsweredAtOnce)
{
    struct Row {
        const char *name;
        bool withFolder;
        QString typed;
        QString reply;
    };
    const QString chooseFirst = u"Choose a Voduzo folder first, from the + menu (Voduzo folder\u2026)."_s;
    const QList<Row> rows{
        {"files without a folder", false, u"/files src"_s, chooseFirst},
        {"read without a folder", false, u"/read a.txt"_s, chooseFirst},
        {"search without a folder", false, u"/search TODO"_s, chooseFirst},
        {"read without a file", false, u"/read"_s, u"Which file? /read Sources/main.swift"_s},
        {"search without text", true, u"/search"_s, u"Search for what? /search TODO"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.withFolder)
            project();
        ChatViewModel &chat = codeChat();
        chat.setInputText(row.typed);
        chat.sendMessage();
        // At once: no wait.
        ASSERT_EQ(chat.messages().size(), 2);
        EXPECT_EQ(chat.messages().at(1).content, row.reply);
    }
    // These answers come from the command text and the missing folder alone; the project files are
    // not touched at all.
    EXPECT_EQ(offThreadCalls, 0);
}

TEST_F(FileCommandsTest, TheReplyLandsInTheChatItWasTypedIn)
{
    const QString folder = project();
    write(folder + u"/a.txt"_s, "alpha\n");
    ChatViewModel &chat = codeChat();
    const QUuid typedIn = stored({said(u"a question"_s)}).id;
    chat.select(typedIn);
    chat.setInputText(u"/read a.txt"_s);
    chat.sendMessage();
    // Leaves the chat directly after sending, so the reply has to find its way by the chat it was
    // typed in, not by the one now open.
    chat.newChat();
    // Polls the store because the typed-in chat is no longer shown. Three messages are expected:
    // the question, the command and the reply.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto saved = otherStore().conversation(typedIn);
        return saved && saved->messages.size() == 3;
    }));
    EXPECT_TRUE(otherStore().conversation(typedIn)->messages.at(2).content.startsWith(u"**a.txt**"_s));
    EXPECT_TRUE(chat.messages().isEmpty());
}

} // namespace
