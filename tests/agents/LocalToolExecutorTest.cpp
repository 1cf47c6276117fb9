#include "ExecutorFixture.h"
#include "PrivateMounts.h"

#include "agents/RealPaths.h"
#include "agents/ToolError.h"
#include "core/EscapedNames.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
class EchoTool final : public AITool
{
public:
    QString name() const override { return u"echo"_s; }
    QJsonObject schema() const override { return {}; }
    bool isAvailable() const override { return true; }
    QCoro::Task<QString> run(QString arguments) override { co_return u"echoed "_s + arguments; }
};

class LocalToolExecutorTest : public ExecutorFixture
{
};

TEST_F(LocalToolExecutorTest, DispatchesByExactNameOnly)
{
    chooseProject();
    files.file(u"proj/a.txt"_s, "alpha");
    EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, u"a.txt"_s}}), u"alpha"_s);

    for (const QString &name : {u"Read_File"_s, u"read_file "_s, u"delete_everything"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(run(name, {{u"path"_s, u"a.txt"_s}}), u"[error] Unknown tool: "_s + name);
    }
}

TEST_F(LocalToolExecutorTest, RunsOnlyToolsOfferedOnTheStep)
{
    chooseProject();
    files.file(u"proj/a.txt"_s, "alpha");
    const QString arguments = uR"({"path":"a.txt"})"_s;

    const QString refused = runOffered(u"read_file"_s, arguments, {});
    EXPECT_TRUE(refused.startsWith(u"[error] "_s));
    EXPECT_FALSE(refused.contains(u"alpha"_s));
    EXPECT_TRUE(runOffered(u"read_file"_s, arguments, {u"list_files"_s}).startsWith(u"[error] "_s));
    EXPECT_EQ(runOffered(u"read_file"_s, arguments, {u"list_files"_s, u"read_file"_s}), u"alpha"_s);
}

// A name nobody serves is unknown whether or not it was offered; a huge one is not echoed whole.
TEST_F(LocalToolExecutorTest, UnknownNamesAreSaidSoAndKeptShort)
{
    chooseProject();
    const QString arguments = uR"({"path":"a.txt"})"_s;
    EXPECT_EQ(runOffered(u"delete_everything"_s, arguments, {}), u"[error] Unknown tool: delete_everything"_s);
    EXPECT_EQ(runOffered(u"delete_everything"_s, arguments, {u"read_file"_s}),
              u"[error] Unknown tool: delete_everything"_s);
    const QString huge(1'000'000, u'x');
    for (const QSet<QString> &offered : {QSet<QString>{}, QSet<QString>{huge}}) {
        const QString result = runOffered(huge, arguments, offered);
        EXPECT_TRUE(result.startsWith(u"[error] Unknown tool: xxx"_s));
        EXPECT_LT(result.size(), 200);
    }
}

TEST_F(LocalToolExecutorTest, RegisteredToolsAnswerUnchanged)
{
    registered.push_back(std::make_shared<EchoTool>());
    rebuild();
    EXPECT_EQ(runText(u"echo"_s, u"{\"x\":1}"_s), u"echoed {\"x\":1}"_s);
}

TEST_F(LocalToolExecutorTest, DecodesArgumentsStrictlyBeforeLookingForTheFolder)
{
    const QString noFolder = u"[error] "_s + ToolError::noWorkspace().errorDescription();
    EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, u"a.txt"_s}}), noFolder);
    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"x"_s}}), noFolder);
    EXPECT_EQ(run(u"list_files"_s, {}), noFolder);

    struct Row {
        const char *name;
        QString tool;
        QString arguments;
    };
    const Row rows[] = {
        {"missing key", u"read_file"_s, u"{}"_s},
        {"not a string", u"read_file"_s, uR"({"path":42})"_s},
        {"not JSON", u"read_file"_s, u"path=a.txt"_s},
        {"not an object", u"read_file"_s, uR"(["a.txt"])"_s},
        {"optional of the wrong type", u"search_files"_s, uR"({"query":"x","path":7})"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString result = runText(row.tool, row.arguments);
        EXPECT_TRUE(result.startsWith(u"[error] The tool arguments could not be read"_s)) << result.toStdString();
    }
    // A lone surrogate cannot become UTF-8.
    EXPECT_EQ(runText(u"read_file"_s, u"{\"path\":\""_s + QChar(0xD800) + u"\"}"_s),
              u"[error] "_s + ToolError::invalidArguments().errorDescription());
    // An empty query is refused before the folder is looked at; a blank is a query.
    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u""_s}}),
              u"[error] "_s + ToolError::invalidArguments().errorDescription());

    chooseProject();
    files.file(u"proj/a.txt"_s, "one two");
    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u" "_s}, {u"path"_s, QJsonValue::Null}}), u"a.txt:1: one two"_s);
    // list_files reads anything it cannot decode as "no path".
    EXPECT_EQ(runText(u"list_files"_s, u"garbage"_s), u"a.txt"_s);
    EXPECT_EQ(runText(u"list_files"_s, uR"({"path":3})"_s), u"a.txt"_s);
}

// A byte-order mark written raw at the start of a string (a path, a content, a key) stays part of
// it: Qt's JSON reader would drop it, as its UTF-8 decoder drops one at the start of a text.
TEST_F(LocalToolExecutorTest, AByteOrderMarkStartingAStringIsKept)
{
    chooseProject();
    const QString mark(QChar::ByteOrderMark);
    files.file(u"proj/bom.txt"_s, "plain");
    files.file(u"proj/"_s + mark + u"bom.txt"_s, "marked");
    EXPECT_EQ(runText(u"read_file"_s, u"{\"path\":\""_s + mark + u"bom.txt\"}"_s), u"marked"_s);
    // Before the document it is still no part of it.
    EXPECT_EQ(runText(u"read_file"_s, mark + u"{\"path\":\""_s + mark + u"bom.txt\"}"_s), u"marked"_s);
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, mark + u"new.txt"_s}, {u"content"_s, mark + u"text"_s}}),
              u"Created \\uFEFFnew.txt."_s);
    EXPECT_EQ(files.read(u"proj/"_s + mark + u"new.txt"_s), "\xEF\xBB\xBFtext");
    EXPECT_FALSE(files.exists(u"proj/new.txt"_s));
    // After a backslash it is no escape JSON knows, and stays one.
    EXPECT_TRUE(runText(u"read_file"_s, u"{\"path\":\"\\"_s + mark + u"bom.txt\"}"_s)
                    .startsWith(u"[error] The tool arguments could not be read"_s));
}

TEST_F(LocalToolExecutorTest, CancelledRunsStopTheirWork)
{
    chooseProject();
    files.file(u"proj/a.txt"_s, "one");
    CancellationToken token;
    token.cancel();
    EXPECT_EQ(run(u"list_files"_s, {}, token), u"[error] Cancelled."_s);
    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"one"_s}}, token), u"[error] Cancelled."_s);
}

// $HOME may name another folder than the account's home; the keys and the history kept there are
// as private as those in the account's home.
TEST_F(LocalToolExecutorTest, PrivatePlacesUnderEitherHomeStayClosed)
{
    const testsupport::TempHome home;
    const QString top = RealPaths::resolved(home.path());
    QDir().mkpath(top + u"/.ssh"_s);
    for (const auto &[name, content] : {std::pair{u"/.ssh/id_rsa"_s, "KEY\n"}, std::pair{u"/.bash_history"_s, "KEY\n"},
                                        std::pair{u"/notes.txt"_s, "KEY\n"}}) {
        QFile file(top + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const PrivateFiles system(PrivateFiles::systemPlaces());
    ASSERT_NE(system.home(), top);
    workspace = std::make_unique<VoduzoWorkspace>(*defaults, system);
    workspace->choose(top);
    executor = std::make_unique<LocalToolExecutor>(
        LocalToolExecutor::Services{*workspace, connectors, undo, *defaults, system, registered, limits});
    executor->setRun(std::nullopt, std::nullopt, SandboxMode::Auto);

    const auto privateError = [](const QString &path) {
        return u"[error] "_s + ToolError::privateFile(path).errorDescription();
    };
    struct Row {
        const char *name;
        QString tool;
        QJsonObject arguments;
        QString expected;
    };
    const Row rows[] = {
        {"read a key", u"read_file"_s, {{u"path"_s, u".ssh/id_rsa"_s}}, privateError(u".ssh/id_rsa"_s)},
        {"read a key by its full path", u"read_file"_s, {{u"path"_s, top + u"/.ssh/id_rsa"_s}},
         privateError(top + u"/.ssh/id_rsa"_s)},
        {"rewrite the history", u"write_file"_s, {{u"path"_s, u".bash_history"_s}, {u"content"_s, u"rm -rf ~"_s}},
         privateError(u".bash_history"_s)},
        {"edit the history", u"edit_code"_s,
         {{u"path"_s, u".bash_history"_s}, {u"target_text"_s, u"KEY"_s}, {u"replacement_text"_s, u"rm"_s}},
         privateError(u".bash_history"_s)},
        {"search finds only the ordinary file", u"search_files"_s, {{u"query"_s, u"KEY"_s}}, u"notes.txt:1: KEY"_s},
        {"an ordinary file reads", u"read_file"_s, {{u"path"_s, u"notes.txt"_s}}, u"KEY\n"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(row.tool, row.arguments), row.expected);
    }
    QFile history(top + u"/.bash_history"_s);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_EQ(history.readAll(), "KEY\n");
    executor.reset();
    workspace.reset();
}

// No tool follows a mount point below the Voduzo folder to where it leads.
TEST_F(LocalToolExecutorTest, NoToolCrossesAMountPointBelowTheFolder)
{
    if (!privatemounts::inside()) {
        privatemounts::runCurrentTestInside();
        return;
    }
    files.file(u"outside/secret.txt"_s, "needle SECRET\n");
    files.file(u"proj/notes.txt"_s, "needle notes\n");
    files.file(u"proj/shown.txt"_s, "placeholder\n");
    files.folder(u"proj/mounted"_s);
    privatemounts::Binds binds;
    binds.add(files.path(u"outside"_s), files.path(u"proj/mounted"_s));
    binds.add(files.path(u"outside/secret.txt"_s), files.path(u"proj/shown.txt"_s));
    chooseProject();
    executor->setRun(std::nullopt, std::nullopt, SandboxMode::Auto);
    const QString outside = u"[error] "_s + ToolError::outsideWorkspace(files.path(u"proj"_s)).errorDescription();
    const struct {
        const char *name;
        QString tool;
        QJsonObject arguments;
        QString expected;
    } rows[] = {
        {"read below a folder mount", u"read_file"_s, {{u"path"_s, u"mounted/secret.txt"_s}}, outside},
        {"read a file mount", u"read_file"_s, {{u"path"_s, u"shown.txt"_s}}, outside},
        {"write below a folder mount", u"write_file"_s, {{u"path"_s, u"mounted/new.txt"_s}, {u"content"_s, u"x"_s}},
         outside},
        {"edit a file mount", u"edit_code"_s,
         {{u"path"_s, u"shown.txt"_s}, {u"target_text"_s, u"SECRET"_s}, {u"replacement_text"_s, u"x"_s}}, outside},
        {"list a folder mount", u"list_files"_s, {{u"path"_s, u"mounted"_s}}, outside},
        {"list the folder", u"list_files"_s, {}, QString()},
        {"search the folder", u"search_files"_s, {{u"query"_s, u"needle"_s}}, u"notes.txt:1: needle notes"_s},
        {"search a folder mount", u"search_files"_s, {{u"query"_s, u"needle"_s}, {u"path"_s, u"mounted"_s}},
         outside},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString result = run(row.tool, row.arguments);
        if (row.expected.isEmpty())
            EXPECT_FALSE(result.contains(u"secret"_s)) << result.toStdString();
        else
            EXPECT_EQ(result, row.expected);
    }
    EXPECT_EQ(files.entries(u"outside"_s), QStringList{u"secret.txt"_s});
    EXPECT_EQ(files.read(u"outside/secret.txt"_s), "needle SECRET\n");
}

// A search of the whole folder never opens a pipe mounted over one of its files: the listing gives
// the kind of the file underneath, and a writer waiting on the pipe must not be woken.
TEST_F(LocalToolExecutorTest, ASearchNeverOpensAPipeMountedOverAFile)
{
    if (!privatemounts::inside()) {
        privatemounts::runCurrentTestInside();
        return;
    }
    files.file(u"proj/notes.txt"_s, "needle notes\n");
    files.file(u"proj/shown.txt"_s, "needle placeholder\n");
    files.folder(u"outside"_s);
    const QByteArray pipe = QFile::encodeName(files.path(u"outside/pipe"_s));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    privatemounts::Binds binds;
    binds.add(files.path(u"outside/pipe"_s), files.path(u"proj/shown.txt"_s));
    // Every open of the pipe is seen here, whether or not the writer has begun to wait yet.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, pipe.constData(), IN_OPEN), 0);
    std::atomic<bool> woken = false;
    std::thread writer([&] {
        const int fd = ::open(pipe.constData(), O_WRONLY | O_CLOEXEC);
        woken = true;
        if (fd >= 0)
            ::close(fd);
    });
    chooseProject();
    executor->setRun(std::nullopt, std::nullopt, SandboxMode::Auto);

    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"needle"_s}}), u"notes.txt:1: needle notes"_s);
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the pipe was opened";
    EXPECT_FALSE(woken);

    // A reader held open lets the writer go whenever it opens.
    const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    ::close(reader);
    ::close(watch);
}
// A name that is not UTF-8 is listed with each byte outside UTF-8 as \xNN, and that form leads
// every tool to exactly that file; a name holding the same text with a real backslash is another.
TEST_F(LocalToolExecutorTest, NamesThatAreNotUtf8AreListedAsTheToolsTakeThemBack)
{
    chooseProject();
    executor->setRun(std::nullopt, std::nullopt, SandboxMode::Auto);
    const QByteArray top = QFile::encodeName(files.path(u"proj"_s)) + '/';
    const struct {
        const char *name;
        QByteArray folder; // created first, when given
        QByteArray raw;
        QString listed;
        QString literal; // a file whose name is the listed text, backslashes and all
    } rows[] = {
        {"two bytes that are not UTF-8", {}, "bad\xFF\xFE.txt", u"bad\\xFF\\xFE.txt"_s, u"bad\\xFF\\xFE.txt"_s},
        {"a sequence cut short", {}, "euro\xE2\x82.txt", u"euro\\xE2\\x82.txt"_s, u"euro\\xE2\\x82.txt"_s},
        {"in a folder's name", "odd\xC3", "odd\xC3/in.txt", u"odd\\xC3/in.txt"_s, u"odd\\xC3"_s},
    };
    // Qt cannot name these to remove them with the temporary folder: they go by their bytes.
    const auto removeRaw = [&] {
        for (const auto &row : rows) {
            ::unlink((top + row.raw).constData());
            if (!row.folder.isEmpty())
                ::rmdir((top + row.folder).constData());
        }
    };
    const auto removed = qScopeGuard(removeRaw);
    for (const auto &row : rows) {
        if (!row.folder.isEmpty()) {
            ASSERT_EQ(::mkdir((top + row.folder).constData(), 0700), 0);
        }
        const int created = ::open((top + row.raw).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(created, 0) << row.name;
        ASSERT_EQ(::write(created, "needle raw\n", 11), 11);
        ::close(created);
        files.file(u"proj/"_s + row.literal, "needle literal\n");
    }
    const auto rawContent = [&](const QByteArray &raw) {
        QFile file;
        const int fd = ::open((top + raw).constData(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? file.readAll()
                                                                                          : QByteArray("(missing)");
    };

    const QStringList listed = run(u"list_files"_s, {}).split(u'\n');
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = row.listed;
        EXPECT_TRUE(listed.contains(path)) << listed.join(u" | "_s).toStdString();
        const QString literal = text::escapedPath(row.literal);
        EXPECT_TRUE(listed.contains(literal)) << literal.toStdString();

        EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, path}}), u"needle raw\n"_s);
        EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"needle"_s}, {u"path"_s, path}}),
                  path + u":1: needle raw"_s);
        EXPECT_EQ(run(u"edit_code"_s,
                      {{u"path"_s, path}, {u"target_text"_s, u"needle raw"_s}, {u"replacement_text"_s, u"edited"_s}}),
                  u"Successfully edited "_s + path.mid(path.lastIndexOf(u'/') + 1) + u'.');
        EXPECT_EQ(rawContent(row.raw), "edited\n");
        EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, path}, {u"content"_s, u"written\n"_s}}),
                  u"Replaced all of "_s + path + u'.');
        EXPECT_EQ(rawContent(row.raw), "written\n");
        EXPECT_EQ(files.read(u"proj/"_s + row.literal), "needle literal\n");
        EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, literal}}), u"needle literal\n"_s);
    }
    // Nothing else was made: each write reached the file it was listed as.
    EXPECT_EQ(run(u"list_files"_s, {}).split(u'\n').size(), listed.size());
}
} // namespace
