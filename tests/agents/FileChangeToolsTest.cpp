/*
 * Checks the tools that write and edit files from the outside: a test lays out files, picks a
 * sandbox mode, runs a call and compares the returned text, the bytes on disk, the approvals asked
 * for and the changes in the undo checkpoint. Approvals pass through a static hook whose
 * coroutines record each request in a shared object, which can also change files before answering.
 * Tests of moved folders and used-up descriptors act at the moment a temporary file is opened, and
 * are skipped where such events cannot be held. An executor built anew needs its mode set again
 * before a call.
 */
#include "ExecutorFixture.h"
#include "HeldFileEvents.h"

#include "agents/ToolError.h"
#include "core/Async.h"
#include "core/EscapedNames.h"
#include "core/Notifier.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {
// None leaves no hook at all, which differs from a hook that declines: with no hook the call fails
// for want of approval, while Declines records the request and then answers no.
enum class Hook { None, Approves, Declines };

struct Asked {
    QList<PendingToolCall> requests;
    // Runs after the request is recorded and before the answer is given, so a test can change the
    // disk during the wait for approval. Empty means nothing happens.
    std::function<void()> meanwhile;
};

// The parameters are taken by value because a coroutine keeps its own copies of them; references
// into the hook's call could be gone by the time the body runs.
QCoro::Task<bool> answer(std::shared_ptr<Asked> asked, PendingToolCall request, bool approve)
{
    asked->requests.append(request);
    if (asked->meanwhile)
        asked->meanwhile();
    co_return approve;
}

// Waits until the run is cancelled, like a sheet nobody answers.
QCoro::Task<bool> neverAnswer(std::shared_ptr<Asked> asked, PendingToolCall request, CancellationToken token)
{
    asked->requests.append(request);
    if (asked->meanwhile)
        asked->meanwhile();
    // The wait ends early through the token. A call that failed to pass its cancellation on would
    // hang here for an hour instead of passing by luck.
    co_await sleepFor(std::chrono::hours(1), token);
    co_return true;
}

// Holds the answer until the test gives it, like a sheet answered later.
struct Later {
    QList<PendingToolCall> requests;
    // Empty until the test decides, which keeps "not answered yet" apart from a refusal.
    std::optional<bool> answer;
    Notifier changed;
};

QCoro::Task<bool> answerLater(std::shared_ptr<Later> later, PendingToolCall request)
{
    later->requests.append(request);
    // The answer is looked at again after each wake, so a notification without an answer just
    // waits on. The test has to set the answer before it notifies.
    while (!later->answer)
        co_await later->changed.wait();
    co_return *later->answer;
}

// Builds the text a failed call returns, so that a test can compare the whole result with the
// error it expects.
QString error(const ToolError &error)
{
    return u"[error] "_s + error.errorDescription();
}

// Runs an action the moment a file beginning ".vantry-write-" is opened in a folder, in the middle
// of the write that opened it, every time. The action may replace the folder; the new one at the
// same path is watched from then on.
std::unique_ptr<HeldFileEvents> whenWriting(const QString &folder, std::function<void()> action)
{
    // Events carry paths as bytes, so the folder is encoded once here. The slash belongs to the
    // prefix: a temporary file directly in the folder matches, one in a subfolder does not.
    const QByteArray temporary = QFile::encodeName(folder) + "/.vantry-write-";
    // A permission event holds the opening of the file until it is answered, so the action is
    // finished before the write can go on. Other files opened in the folder leave the action
    // alone.
    return std::make_unique<HeldFileEvents>(folder, FAN_OPEN_PERM, [temporary, action](const QByteArray &path) {
        if (!path.startsWith(temporary))
            return false;
        action();
        return true;
    });
}

// Moves a folder away, and makes a new empty one in its place, whenever a write begins in it.
std::function<void()> moveAway(const QString &folder, const QString &away)
{
    // The counter sits behind a shared pointer so that copies of the function go on counting
    // together. Each move gets a fresh name, such as away-1 and then away-2, because a rename onto
    // a folder that is already there would fail.
    return [folder, away, moves = std::make_shared<int>(0)] {
        QDir().rename(folder, away + QString::number(++*moves));
        QDir().mkdir(folder);
    };
}

// proj/ is the Voduzo folder, home/ the user's home and an extra folder.
class FileChangeToolsTest : public ExecutorFixture
{
protected:
    // The base constructor has made the workspace and the executor by now. The checkpoint is begun
    // here so that setMode can hand its id to the executor and recorded can look it up later.
    FileChangeToolsTest()
    {
        chooseProject();
        workspace->addFolder(files.path(u"home"_s));
        checkpoint = undo.begin(QUuid::createUuid(), u"task"_s);
    }

    void install(Hook hook)
    {
        if (hook == Hook::None) {
            LocalToolExecutor::setOnConfirmationRequired({});
            return;
        }
        // The hook holds the shared object, not the fixture. Clearing its requests or setting its
        // meanwhile later therefore takes effect without installing the hook again.
        LocalToolExecutor::setOnConfirmationRequired(
            [asked = asked, approve = hook == Hook::Approves](PendingToolCall request, CancellationToken) {
                return answer(asked, std::move(request), approve);
            });
    }

    // The mode and the checkpoint belong to the executor's run, so this has to be called again
    // after each rebuild; otherwise the new executor has neither.
    void setMode(SandboxMode mode) { executor->setRun(checkpoint, std::nullopt, mode); }

    // In auto mode, proj/d moves to outside/away-N, and a new empty proj/d takes its place, whenever
    // a write begins in it. Empty when the mover runs, else why it cannot.
    QString moveFolderAwayWhileWriting(std::unique_ptr<HeldFileEvents> &mover)
    {
        // Both folders are made before the watch starts, since the watch needs proj/d and the
        // first move needs outside/ to be there. The caller owns the mover and keeps it alive for
        // as long as the folder should go on moving.
        setMode(SandboxMode::Auto);
        files.folder(u"proj/d"_s);
        files.folder(u"outside"_s);
        mover = whenWriting(files.path(u"proj/d"_s), moveAway(files.path(u"proj/d"_s), files.path(u"outside/away-"_s)));
        return mover->start();
    }

    // Looks the checkpoint up afresh on each call and returns a copy. An unknown checkpoint and
    // one without changes both give an empty list.
    QList<TaskCheckpoint::FileChange> recorded() const
    {
        for (const TaskCheckpoint &each : undo.all()) {
            if (each.id == checkpoint)
                return each.files;
        }
        return {};
    }

    std::shared_ptr<Asked> asked = std::make_shared<Asked>();
    QUuid checkpoint;
};

// Runs each combination of mode, kind of file and hook through both tools. A row states the answer
// and whether somebody is asked, so a change that is written without the question it needed fails
// just like one that is wrongly refused.
TEST_F(FileChangeToolsTest, SandboxModeAndAlwaysAskReasonDecideWhoIsAsked)
{
    // The reason is read from the same rules the executor uses, so the expected error follows
    // their wording. The dereference relies on .zshrc having a reason.
    const QString reason = *privateFiles.alwaysAsks(files.path(u"home/.zshrc"_s));
    struct Row {
        const char *name;
        SandboxMode mode;
        QString path; // notes.txt has no always-ask reason, ~/.zshrc has one
        Hook hook;
        QString expected; // empty: the change was written
        bool asks;
    };
    const QString plain = u"notes.txt"_s;
    const QString settings = u"~/.zshrc"_s;
    const QString declinedPlain = error(ToolError::editDeclined(u"notes.txt"_s));
    const QString declinedSettings = error(ToolError::editDeclined(u".zshrc"_s));
    // The read-only rows install a hook that would approve, which shows that approval cannot lift
    // that mode. The automatic row with a declining hook shows the reverse: the plain file is
    // written because the hook is not asked.
    const Row rows[] = {
        {"read-only, plain", SandboxMode::ReadOnly, plain, Hook::Approves, error(ToolError::readOnly()), false},
        {"read-only, settings", SandboxMode::ReadOnly, settings, Hook::Approves, error(ToolError::readOnly()), false},
        {"ask, plain, no hook", SandboxMode::Ask, plain, Hook::None, error(ToolError::editNeedsApproval()), false},
        {"ask, plain, approved", SandboxMode::Ask, plain, Hook::Approves, QString(), true},
        {"ask, plain, declined", SandboxMode::Ask, plain, Hook::Declines, declinedPlain, true},
        {"ask, settings, no hook", SandboxMode::Ask, settings, Hook::None,
         error(ToolError::protectedFile(u".zshrc"_s, reason)), false},
        {"ask, settings, approved", SandboxMode::Ask, settings, Hook::Approves, QString(), true},
        {"ask, settings, declined", SandboxMode::Ask, settings, Hook::Declines, declinedSettings, true},
        {"auto, plain, no hook", SandboxMode::Auto, plain, Hook::None, QString(), false},
        {"auto, plain, hook", SandboxMode::Auto, plain, Hook::Declines, QString(), false},
        {"auto, settings, no hook", SandboxMode::Auto, settings, Hook::None,
         error(ToolError::protectedFile(u".zshrc"_s, reason)), false},
        {"auto, settings, approved", SandboxMode::Auto, settings, Hook::Approves, QString(), true},
        {"auto, settings, declined", SandboxMode::Auto, settings, Hook::Declines, declinedSettings, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        files.file(u"proj/notes.txt"_s, "old\n");
        files.file(u"home/.zshrc"_s, "old\n");
        asked->requests.clear();
        install(row.hook);
        setMode(row.mode);
        // The tool gets the path as a model would write it, while the checks need the place in the
        // test tree: "~/.zshrc" is home/.zshrc.
        const QString real = row.path == plain ? u"proj/notes.txt"_s : u"home/.zshrc"_s;
        for (const QString &tool : {u"write_file"_s, u"edit_code"_s}) {
            SCOPED_TRACE(tool.toStdString());
            // Both forms lead to the same bytes. Writing puts "new\n" in place of the file, and
            // editing turns "old" into "new" and keeps the line feed, so one expectation serves
            // both tools.
            const QJsonObject arguments =
                tool == u"write_file"_s
                    ? QJsonObject{{u"path"_s, row.path}, {u"content"_s, u"new\n"_s}}
                    : QJsonObject{{u"path"_s, row.path}, {u"target_text"_s, u"old"_s}, {u"replacement_text"_s, u"new"_s}};
            const QString result = run(tool, arguments);
            if (row.expected.isEmpty()) {
                EXPECT_FALSE(result.startsWith(u"[error]"_s)) << result.toStdString();
                EXPECT_EQ(files.read(real), "new\n");
            } else {
                EXPECT_EQ(result, row.expected);
                EXPECT_EQ(files.read(real), "old\n");
            }
            // One call asks at most once. Rows that expect no question would also catch a request
            // whose answer was then ignored.
            EXPECT_EQ(asked->requests.size(), row.asks ? 1 : 0);
            // The second tool must start from the old content too; after a successful write its
            // target "old" would be gone.
            files.file(real, "old\n");
            asked->requests.clear();
        }
    }
}

TEST_F(FileChangeToolsTest, ApprovalShowsTheResolvedFileAndTheDiff)
{
    files.file(u"proj/src/main.txt"_s, "one\ntwo\nthree\n");
    files.file(u"home/.zshrc"_s, "a\n");
    install(Hook::Approves);
    setMode(SandboxMode::Ask);
    // The detour through ".." is resolved before anything is shown. The result of an edit gives
    // just the file name, while the request below names src/main.txt from the Voduzo folder.
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"src/../src/main.txt"_s}, {u"target_text"_s, u"two"_s},
                                   {u"replacement_text"_s, u"2"_s}}),
              u"Successfully edited main.txt."_s);
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"./src/main.txt"_s}, {u"content"_s, u"x\n"_s}}),
              u"Replaced all of src/main.txt."_s);
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"empty.txt"_s}, {u"content"_s, u""_s}}), u"Created empty.txt."_s);
    // A file outside the Voduzo folder is named by its full path, both in the result and in the
    // request, so it cannot be taken for one of the project's.
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, files.path(u"home/.zshrc"_s)}, {u"content"_s, u"b\n"_s}}),
              u"Replaced all of "_s + files.path(u"home/.zshrc"_s) + u'.');
    // Stops the test here if a request is missing, because the lines below take them by index.
    ASSERT_EQ(asked->requests.size(), 4);
    const PendingToolCall &edit = asked->requests.at(0);
    EXPECT_EQ(edit.tool, u"edit_code"_s);
    EXPECT_EQ(edit.risk, ConnectorRisk::Edit);
    EXPECT_TRUE(edit.summary.startsWith(u"Change src/main.txt:\n\n"_s)) << edit.summary.toStdString();
    EXPECT_TRUE(edit.summary.contains(u"- two"_s) && edit.summary.contains(u"+ 2"_s)) << edit.summary.toStdString();
    EXPECT_TRUE(asked->requests.at(1).summary.startsWith(u"Replace all of src/main.txt:\n\n"_s));
    // An empty file has no diff to show, so the request says in words what would be created.
    EXPECT_EQ(asked->requests.at(2).summary, u"Create empty.txt:\n\n(an empty file)"_s);
    const QString reason = *privateFiles.alwaysAsks(files.path(u"home/.zshrc"_s));
    // For a file with an always-ask reason, that reason stands between the heading and the diff.
    EXPECT_TRUE(asked->requests.at(3).summary.startsWith(u"Replace all of "_s + files.path(u"home/.zshrc"_s)
                                                         + u":\n\n"_s + reason + u"\n\n"_s));
    // The same content again changes nothing and asks nobody.
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"src/main.txt"_s}, {u"content"_s, u"x\n"_s}}),
              u"src/main.txt already has exactly that content; nothing was written."_s);
    EXPECT_EQ(asked->requests.size(), 4);
}

// "x x x" holds the target three times and becomes "y x x". Matching heeds case, so "X" is not
// found in what is left.
TEST_F(FileChangeToolsTest, EditsReplaceTheFirstOccurrenceOnly)
{
    setMode(SandboxMode::Auto);
    files.file(u"proj/a.txt"_s, "x x x");
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"a.txt"_s}, {u"target_text"_s, u"x"_s}, {u"replacement_text"_s, u"y"_s}}),
              u"Successfully edited a.txt."_s);
    EXPECT_EQ(files.read(u"proj/a.txt"_s), "y x x");
    // An empty text occurs at the start of any string, so a plain search would find it and put "y"
    // in front. It has to count as not found instead.
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"a.txt"_s}, {u"target_text"_s, u""_s}, {u"replacement_text"_s, u"y"_s}}),
              error(ToolError::targetNotFound(QString())));
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"a.txt"_s}, {u"target_text"_s, u"X"_s}, {u"replacement_text"_s, u"y"_s}}),
              error(ToolError::targetNotFound(u"X"_s)));
}

TEST_F(FileChangeToolsTest, RefusesWhatItCannotChangeSafely)
{
    setMode(SandboxMode::Auto);
    files.file(u"proj/.git/config"_s, "[core]\n");
    // A link with a harmless name that leads into .git. The calls through it must give the same
    // refusal as the direct path, which they can only do if the path is resolved before it is
    // judged.
    files.link(u"proj/gitlink"_s, u".git"_s);
    // The byte 0x89 cannot begin a UTF-8 character, so this is not text. Writing is refused as
    // well, although it would replace the whole content: the old bytes could not be shown in a
    // diff or kept as text.
    files.file(u"proj/image.png"_s, QByteArray("\x89PNG\xff\xfe", 6));
    files.folder(u"proj/folder"_s);
    const QString gitFolder = error(ToolError::gitFolder());
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u".git/config"_s}, {u"content"_s, u"x"_s}}), gitFolder);
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"gitlink/config"_s}, {u"content"_s, u"x"_s}}), gitFolder);
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"gitlink/config"_s}, {u"target_text"_s, u"core"_s},
                                   {u"replacement_text"_s, u"x"_s}}),
              gitFolder);
    EXPECT_EQ(files.read(u"proj/.git/config"_s), "[core]\n");
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"folder"_s}, {u"content"_s, u"x"_s}}),
              error(ToolError::isFolder(u"folder"_s)));
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"image.png"_s}, {u"content"_s, u"x"_s}}),
              error(ToolError::notText(u"image.png"_s)));
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"../outside.txt"_s}, {u"content"_s, u"x"_s}}),
              error(ToolError::outsideWorkspace(files.path(u"proj"_s))));
    EXPECT_FALSE(files.exists(u"outside.txt"_s));
    // Read-only comes before everything but the arguments, even the folder.
    defaults->remove(u"voduzo_folder_bookmark"_s);
    // The new workspace finds no saved folder. The executor still refers to the workspace just
    // replaced, so rebuild has to follow before any call.
    workspace = std::make_unique<VoduzoWorkspace>(*defaults, privateFiles);
    rebuild();
    executor->setRun(checkpoint, std::nullopt, SandboxMode::ReadOnly);
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"a"_s}, {u"content"_s, u"x"_s}}), error(ToolError::readOnly()));
    // The content argument is missing here, and that is reported even in read-only mode with no
    // folder chosen.
    EXPECT_TRUE(run(u"write_file"_s, {{u"path"_s, u"a"_s}}).startsWith(u"[error] The tool arguments"_s));
}

// Bad input never makes the tools read a huge file whole, write a file for a folder's name or ask
// about an edit that changes nothing.
TEST_F(FileChangeToolsTest, BadInputIsRefusedBeforeAnythingIsReadOrAsked)
{
    install(Hook::Approves);
    setMode(SandboxMode::Ask);
    files.file(u"proj/huge.txt"_s, "start\n");
    QFile huge(files.path(u"proj/huge.txt"_s));
    // Growing the file this way writes no data, so a size of 10,000,001 bytes costs little. The
    // file still begins with "start", so the edit would find its target if the size were not
    // checked first.
    ASSERT_TRUE(huge.resize(10'000'001));
    files.file(u"proj/a.txt"_s, "alpha\n");
    const QString tooLarge = error(ToolError::tooLargeToChange(u"huge.txt"_s));
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"huge.txt"_s}, {u"target_text"_s, u"start"_s},
                                   {u"replacement_text"_s, u"x"_s}}),
              tooLarge);
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"huge.txt"_s}, {u"content"_s, u"x"_s}}), tooLarge);
    EXPECT_EQ(huge.size(), 10'000'001);
    // Content over the same bound is refused before it is diffed or written, in every mode.
    const QString fiftyMegabytes = QString(u"0123456789abcdef\n"_s).repeated(50'000'000 / 17);
    for (const SandboxMode mode : {SandboxMode::Ask, SandboxMode::Auto}) {
        setMode(mode);
        EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"big.txt"_s}, {u"content"_s, fiftyMegabytes}}),
                  error(ToolError::tooLargeToChange(u"big.txt"_s)));
    }
    EXPECT_FALSE(files.exists(u"proj/big.txt"_s));
    setMode(SandboxMode::Ask);

    // Three cases of a closing slash: nothing there, a file of that name without the slash, and a
    // parent that does not exist. The checks after the loop make sure that no folder was made on
    // the way to the refusal.
    for (const QString &path : {u"newfolder/"_s, u"a.txt/"_s, u"sub/dir/"_s}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, path}, {u"content"_s, u"x"_s}}),
                  error(ToolError::isFolder(path)));
    }
    EXPECT_FALSE(files.exists(u"proj/newfolder"_s));
    EXPECT_FALSE(files.exists(u"proj/sub"_s));
    EXPECT_EQ(files.read(u"proj/a.txt"_s), "alpha\n");

    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"a.txt"_s}, {u"target_text"_s, u"alpha"_s},
                                   {u"replacement_text"_s, u"alpha"_s}}),
              u"The old and new text are the same, so a.txt was left as it is."_s);
    // The hook approves whatever it is shown, so an empty list means that none of these calls got
    // as far as asking.
    EXPECT_TRUE(asked->requests.isEmpty());
    EXPECT_TRUE(recorded().isEmpty());
}

// An edit that would change nothing is said to leave the file as it is only when it names a file
// the edit could have changed: every check of an edit comes first.
TEST_F(FileChangeToolsTest, AnEditThatChangesNothingPassesEveryCheckFirst)
{
    // In this mode nobody is asked, so each answer comes from the checks of the edit itself.
    setMode(SandboxMode::Auto);
    files.file(u"proj/a.txt"_s, "alpha\n");
    files.file(u"proj/.git/config"_s, "alpha\n");
    files.file(u"outside.txt"_s, "alpha\n");
    files.file(u"home/.ssh/config"_s, "alpha\n");
    // Each row uses its target as the replacement too, so every one of these edits would change
    // nothing. A shortcut that compared the two texts first would give all the rows the answer of
    // the last one.
    const struct {
        const char *name;
        QString path;
        QString target;
        QString expected; // empty: the platform's read error
    } rows[] = {
        {"outside", u"../outside.txt"_s, u"alpha"_s, error(ToolError::outsideWorkspace(files.path(u"proj"_s)))},
        {"private", u"~/.ssh/config"_s, u"alpha"_s, error(ToolError::privateFile(u"~/.ssh/config"_s))},
        {"inside .git", u".git/config"_s, u"alpha"_s, error(ToolError::gitFolder())},
        {"missing", u"missing.txt"_s, u"alpha"_s, QString()},
        {"target absent", u"a.txt"_s, u"omega"_s, error(ToolError::targetNotFound(u"omega"_s))},
        {"empty target", u"a.txt"_s, QString(), error(ToolError::targetNotFound(QString()))},
        {"a file it could change", u"a.txt"_s, u"alpha"_s,
         u"The old and new text are the same, so a.txt was left as it is."_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString result = run(u"edit_code"_s, {{u"path"_s, row.path}, {u"target_text"_s, row.target},
                                                    {u"replacement_text"_s, row.target}});
        // The end of this message is the system's own reason, so only the part before it is fixed.
        if (row.expected.isEmpty())
            EXPECT_TRUE(result.startsWith(u"[error] Could not open missing.txt"_s)) << result.toStdString();
        else
            EXPECT_EQ(result, row.expected);
    }
    defaults->remove(u"voduzo_folder_bookmark"_s);
    workspace = std::make_unique<VoduzoWorkspace>(*defaults, privateFiles);
    rebuild();
    setMode(SandboxMode::Auto);
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"a.txt"_s}, {u"target_text"_s, u"alpha"_s},
                                   {u"replacement_text"_s, u"alpha"_s}}),
              error(ToolError::noWorkspace()));
}

// A name may hold line breaks; the approval names the file by its escaped path, so a name cannot
// make the request read as a change to another file.
TEST_F(FileChangeToolsTest, TheApprovalNamesTheFileByItsEscapedPath)
{
    install(Hook::Approves);
    setMode(SandboxMode::Ask);
    // Shown raw, the heading would end after "x.txt:", be followed by what looks like an empty
    // file, and then start a second heading for README.md. Escaped, each line feed becomes a
    // backslash and an "n", and the name stays on one line.
    const QString faked = u"x.txt:\n\n(an empty file)\n\nChange README.md"_s;
    const QString shown = u"x.txt:\\n\\n(an empty file)\\n\\nChange README.md"_s;
    files.file(u"proj/sub/"_s + faked, "old\n");
    // The name contains no slash, so the edit's result shows all of it without "sub/".
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"sub/"_s + faked}, {u"target_text"_s, u"old"_s},
                                   {u"replacement_text"_s, u"new"_s}}),
              u"Successfully edited "_s + shown + u'.');
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"sub/"_s + faked}, {u"content"_s, u"newer\n"_s}}),
              u"Replaced all of sub/"_s + shown + u'.');
    ASSERT_EQ(asked->requests.size(), 2);
    EXPECT_TRUE(asked->requests.at(0).summary.startsWith(u"Change sub/"_s + shown + u":\n\n"_s))
        << asked->requests.at(0).summary.toStdString();
    EXPECT_TRUE(asked->requests.at(1).summary.startsWith(u"Replace all of sub/"_s + shown + u":\n\n"_s))
        << asked->requests.at(1).summary.toStdString();
    // The escaping is for display: the bytes on disk are under the name with real line feeds.
    EXPECT_EQ(files.read(u"proj/sub/"_s + faked), "newer\n");
}

// A lone surrogate has no UTF-8 form: whether the model wrote it raw or as a JSON escape, the call
// is refused with the same error and nothing reaches the disk in its place.
TEST_F(FileChangeToolsTest, ALoneSurrogateIsRefusedInEitherFormAndNothingIsWritten)
{
    install(Hook::Approves);
    setMode(SandboxMode::Auto);
    files.file(u"proj/a.txt"_s, "alpha\n");
    // A high half with no low half after it. It is put into the JSON text as a character, where
    // the other rows spell it as an escape.
    const QString raw = QString(QChar(0xD800));
    const struct {
        const char *name;
        QString tool;
        QString arguments;
    } rows[] = {
        {"write_file, escaped high half", u"write_file"_s, uR"({"path":"new.txt","content":"x\ud800y"})"_s},
        {"write_file, escaped low half", u"write_file"_s, uR"({"path":"new.txt","content":"\udc00"})"_s},
        {"write_file, escaped pair the wrong way round", u"write_file"_s,
         uR"({"path":"new.txt","content":"\udc00\ud800"})"_s},
        {"write_file over a file, escaped", u"write_file"_s, uR"({"path":"a.txt","content":"\ud800"})"_s},
        {"write_file, raw", u"write_file"_s, u"{\"path\":\"new.txt\",\"content\":\""_s + raw + u"\"}"_s},
        {"write_file, escaped in the path", u"write_file"_s, uR"({"path":"n\ud800.txt","content":"x"})"_s},
        {"write_file, escaped in a key nobody reads", u"write_file"_s,
         uR"({"path":"new.txt","content":"x","\ud800":1})"_s},
        {"edit_code, escaped replacement", u"edit_code"_s,
         uR"({"path":"a.txt","target_text":"alpha","replacement_text":"\ud800"})"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The argument text goes in as written through runText. Building it from an object would
        // leave the spelling of the escapes to the JSON writer, and the two forms could not be
        // told apart.
        EXPECT_EQ(runText(row.tool, row.arguments), error(ToolError::invalidArguments()));
        EXPECT_EQ(files.read(u"proj/a.txt"_s), "alpha\n");
        EXPECT_FALSE(files.exists(u"proj/new.txt"_s));
    }
    EXPECT_TRUE(recorded().isEmpty());

    // A name with a line break is written as asked, and shown escaped.
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"two\nlines.txt"_s}, {u"content"_s, u"x"_s}}),
              u"Created two\\nlines.txt."_s);
    EXPECT_EQ(files.read(u"proj/two\nlines.txt"_s), "x");

    // A whole pair written as escapes is one character, written as it is.
    EXPECT_EQ(runText(u"write_file"_s, uR"({"path":"new.txt","content":"\ud83d\ude00"})"_s), u"Created new.txt."_s);
    // The halves D83D and DE00 join to U+1F600: 0x3D shifted left by ten bits, plus 0x200, plus
    // 0x10000. Its UTF-8 form is the four bytes expected here.
    EXPECT_EQ(files.read(u"proj/new.txt"_s), QByteArray("\xF0\x9F\x98\x80"));
}

TEST_F(FileChangeToolsTest, AChangeTooLongToShowIsNeverAsked)
{
    install(Hook::Approves);
    setMode(SandboxMode::Ask);
    // The 4000 short lines come to 66,890 bytes, far below the sizes refused as too large, so it
    // is the length of the diff that stops this call.
    QByteArray lines;
    for (int i = 0; i < 4000; ++i)
        lines += "line number " + QByteArray::number(i) + '\n';
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"big.txt"_s}, {u"content"_s, QString::fromUtf8(lines)}}),
              error(ToolError::changeTooLong(u"big.txt"_s)));
    // The hook would have approved. Refusing before the question means nobody approves a change of
    // which a part was not shown.
    EXPECT_TRUE(asked->requests.isEmpty());
    EXPECT_FALSE(files.exists(u"proj/big.txt"_s));
}

TEST_F(FileChangeToolsTest, AFileChangedDuringApprovalIsNotOverwritten)
{
    files.file(u"proj/a.txt"_s, "mine\n");
    // Replaces the file after the diff was made and before the approval arrives. The approval was
    // for a change to "mine", so it must not carry over to "theirs".
    asked->meanwhile = [this] { files.file(u"proj/a.txt"_s, "theirs\n"); };
    install(Hook::Approves);
    setMode(SandboxMode::Ask);
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"a.txt"_s}, {u"content"_s, u"agent\n"_s}}),
              error(ToolError::changedWhileWaiting(u"a.txt"_s)));
    EXPECT_EQ(files.read(u"proj/a.txt"_s), "theirs\n");
    // "theirs" still occurs in the new content, so the edit could be applied. It is refused
    // because the content is no longer what the request was made from.
    asked->meanwhile = [this] { files.file(u"proj/a.txt"_s, "theirs, edited\n"); };
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"a.txt"_s}, {u"target_text"_s, u"theirs"_s},
                                   {u"replacement_text"_s, u"agent"_s}}),
              error(ToolError::changedWhileWaiting(u"a.txt"_s)));
    EXPECT_EQ(files.read(u"proj/a.txt"_s), "theirs, edited\n");
    // A file that appears meanwhile where a new one was to be created.
    asked->meanwhile = [this] { files.file(u"proj/new.txt"_s, "theirs\n"); };
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"new.txt"_s}, {u"content"_s, u"agent\n"_s}}),
              error(ToolError::changedWhileWaiting(u"new.txt"_s)));
    EXPECT_EQ(files.read(u"proj/new.txt"_s), "theirs\n");
    EXPECT_TRUE(recorded().isEmpty());
}

// In auto mode nobody was asked, so a file changed between the tool's read and its write is said to
// have changed meanwhile, not while the change waited for approval; the other change survives.
TEST_F(FileChangeToolsTest, AFileChangedMeanwhileWithoutAskingIsSaidSo)
{
    setMode(SandboxMode::Auto);
    const QByteArray path = QFile::encodeName(files.path(u"proj/a.txt"_s));
    // One pool thread: the change queued while the tool's read waits behind a gate runs after that
    // read and before the write, which is queued only once the read is done.
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    const auto restore = qScopeGuard([&pool, threads] { pool.setMaxThreadCount(threads); });
    // Work left over from before must be finished first, so that the three jobs queued below are
    // the ones that decide the order.
    pool.waitForDone();
    pool.setMaxThreadCount(1);
    const QString meanwhile =
        u"[error] a.txt changed meanwhile, so nothing was written. Read it again and redo the edit on what is there "
        "now."_s;
    const struct {
        const char *tool;
        QJsonObject arguments;
    } rows[] = {
        {"write_file", {{u"path"_s, u"a.txt"_s}, {u"content"_s, u"agent\n"_s}}},
        {"edit_code", {{u"path"_s, u"a.txt"_s}, {u"target_text"_s, u"mine"_s}, {u"replacement_text"_s, u"agent"_s}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.tool);
        files.file(u"proj/a.txt"_s, "mine\n");
        QSemaphore gate;
        // Holds the pool's single thread until the other jobs are queued. The order is then gate,
        // the tool's read, the outside change. Without the gate the read could finish and the
        // write be queued ahead of that change.
        pool.start([&gate] { gate.acquire(); });
        const QString tool = QString::fromUtf8(row.tool);
        const AIToolCall call{u"call_1"_s, u"function"_s,
                              {tool, QString::fromUtf8(QJsonDocument(row.arguments).toJson(QJsonDocument::Compact))}};
        // Starting the task queues the read. If the outside change were queued before this, the
        // tool would read "theirs" and find nothing changed at the write.
        auto running = executor->execute(call, {tool}, {});
        pool.start([path] {
            QFile file(QFile::decodeName(path));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write("theirs\n");
        });
        // Comes before the wait below; with the gate still closed, the read would not run and the
        // wait could not end.
        gate.release();
        const auto done = testsupport::awaitTask(std::move(running));
        EXPECT_EQ(done.value.value_or(QString()), meanwhile);
        EXPECT_EQ(files.read(u"proj/a.txt"_s), "theirs\n");
    }
    EXPECT_TRUE(recorded().isEmpty());
}

TEST_F(FileChangeToolsTest, CancellingWhileApprovalWaitsEndsAtOnceAndWritesNothing)
{
    LocalToolExecutor::setOnConfirmationRequired([asked = asked](PendingToolCall request, CancellationToken token) {
        return neverAnswer(asked, std::move(request), std::move(token));
    });
    setMode(SandboxMode::Ask);
    CancellationToken token;
    // The cancel is posted to the event loop because meanwhile runs before the wait begins.
    // Cancelling on the spot would test a call that was cancelled before it waited.
    asked->meanwhile = [token] { QTimer::singleShot(0, [token] { token.cancel(); }); };
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"a.txt"_s}, {u"content"_s, u"x"_s}}, token), u"[error] Cancelled."_s);
    // One request shows that the call did reach the approval and was ended there, not refused
    // earlier.
    EXPECT_EQ(asked->requests.size(), 1);
    EXPECT_FALSE(files.exists(u"proj/a.txt"_s));
}

TEST_F(FileChangeToolsTest, NewFilesGetTheirFoldersAndEveryChangeIsRecorded)
{
    setMode(SandboxMode::Auto);
    // Neither docs nor docs/notes exists yet; the write makes both.
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"docs/notes/today.md"_s}, {u"content"_s, u"# Today\n"_s}}),
              u"Created docs/notes/today.md."_s);
    EXPECT_EQ(files.read(u"proj/docs/notes/today.md"_s), "# Today\n");
    files.file(u"proj/a.txt"_s, "a\n");
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, u"a.txt"_s}, {u"target_text"_s, u"a"_s}, {u"replacement_text"_s, u"b"_s}}),
              u"Successfully edited a.txt."_s);

    const QList<TaskCheckpoint::FileChange> changes = recorded();
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).path, files.path(u"proj/docs/notes/today.md"_s));
    // A new file has an empty "before", and so would a file that was empty. The created flag is
    // what tells them apart, so that undoing can remove the one and empty the other.
    EXPECT_EQ(changes.at(0).before, QString());
    EXPECT_EQ(changes.at(0).after, u"# Today\n"_s);
    EXPECT_TRUE(changes.at(0).created);
    EXPECT_EQ(changes.at(1).before, u"a\n"_s);
    EXPECT_EQ(changes.at(1).after, u"b\n"_s);
    EXPECT_FALSE(changes.at(1).created);

    // Without a checkpoint nothing is recorded.
    executor->setRun(std::nullopt, std::nullopt, SandboxMode::Auto);
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"c.txt"_s}, {u"content"_s, u"c"_s}}), u"Created c.txt."_s);
    // The count is still two: the file was written, but the run had no checkpoint to put it in.
    EXPECT_EQ(recorded().size(), 2);
}

// A line feed in a name and a backslash followed by "n" are shown apart, and each shown name leads
// back to its own file.
TEST_F(FileChangeToolsTest, ShownNamesLeadBackToTheFileTheyShow)
{
    setMode(SandboxMode::Auto);
    files.file(u"proj/a\nb.txt"_s, "line feed");
    files.file(u"proj/a\\nb.txt"_s, "backslash");
    // This text, with a backslash and an "n", is how the first file is shown and also the real
    // name of the second. The reads below must take it as the shown form, or they would open the
    // wrong file.
    const QString lineFeedShown = u"a\\nb.txt"_s;
    const QString backslashShown = u"a\\\\nb.txt"_s;
    QStringList listed = run(u"list_files"_s, {}).split(u'\n');
    // The order of a listing is not fixed. Sorted, the name with two backslashes comes first,
    // since a backslash comes before "n".
    listed.sort();
    EXPECT_EQ(listed, (QStringList{backslashShown, lineFeedShown}));
    EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, lineFeedShown}}), u"line feed"_s);
    EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, backslashShown}}), u"backslash"_s);
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, lineFeedShown}, {u"content"_s, u"new line feed"_s}}),
              u"Replaced all of "_s + lineFeedShown + u'.');
    EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, backslashShown}, {u"target_text"_s, u"backslash"_s},
                                   {u"replacement_text"_s, u"new backslash"_s}}),
              u"Successfully edited "_s + backslashShown + u'.');
    EXPECT_EQ(files.read(u"proj/a\nb.txt"_s), "new line feed");
    EXPECT_EQ(files.read(u"proj/a\\nb.txt"_s), "new backslash");
    // A backslash that begins no escape is read as it is written.
    files.file(u"proj/c\\d.txt"_s, "plain backslash");
    // "\d" is no escape, so the single backslash stands for itself. The doubled form below is the
    // one a listing would show, and both open the same file.
    EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, u"c\\d.txt"_s}}), u"plain backslash"_s);
    EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, u"c\\\\d.txt"_s}}), u"plain backslash"_s);
}

// Blanks around a path are part of its names; only a line break after it is not.
TEST_F(FileChangeToolsTest, BlanksAroundAPathBelongToTheName)
{
    setMode(SandboxMode::Auto);
    files.file(u"proj/trail.txt"_s, "kept");
    EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, u"trail.txt\n"_s}}), u"kept"_s);
    // Each of these is a name of its own beside trail.txt. Trimming the path would open the
    // existing file, and the write would then destroy its content.
    for (const QString &path : {u"trail.txt "_s, u" trail.txt"_s, u"trail.txt\t"_s}) {
        SCOPED_TRACE(text::escapedPath(path).toStdString());
        // The read and the edit come before the write, because the write creates the file whose
        // absence they check.
        EXPECT_TRUE(run(u"read_file"_s, {{u"path"_s, path}}).startsWith(u"[error] Could not open"_s));
        EXPECT_TRUE(run(u"edit_code"_s, {{u"path"_s, path}, {u"target_text"_s, u"kept"_s},
                                         {u"replacement_text"_s, u"lost"_s}})
                        .startsWith(u"[error] Could not open"_s));
        EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, path}, {u"content"_s, u"other"_s}}),
                  u"Created "_s + text::escapedPath(path) + u'.');
        EXPECT_EQ(files.read(u"proj/"_s + path), "other");
    }
    EXPECT_EQ(files.read(u"proj/trail.txt"_s), "kept");
}

// A path ending in "/" or "/." names a folder, for every tool, once it is known to be inside.
TEST_F(FileChangeToolsTest, APathWrittenAsAFolderNamesOneForEveryTool)
{
    setMode(SandboxMode::Auto);
    files.file(u"proj/notes.txt"_s, "needle\n");
    files.file(u"outside.txt"_s, "needle\n");
    const QString outside = error(ToolError::outsideWorkspace(files.path(u"proj"_s)));
    for (const QString &suffix : {u"/"_s, u"/."_s}) {
        const QString path = u"notes.txt"_s + suffix;
        SCOPED_TRACE(path.toStdString());
        // The system's message for a path that goes on below something that is not a folder. Both
        // suffixes give it, and the file is named without the suffix.
        const QString notAFolder = u"[error] Could not open notes.txt: "_s
            + QString::fromStdString(std::generic_category().message(ENOTDIR)) + u'.';
        EXPECT_EQ(run(u"read_file"_s, {{u"path"_s, path}}), notAFolder);
        EXPECT_EQ(run(u"edit_code"_s, {{u"path"_s, path}, {u"target_text"_s, u"needle"_s},
                                       {u"replacement_text"_s, u"pin"_s}}),
                  notAFolder);
        // Writing answers differently from reading: the path is refused as a folder, and "/." is
        // shown as "/", so both suffixes give one text.
        EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, path}, {u"content"_s, u"x"_s}}),
                  error(ToolError::isFolder(u"notes.txt/"_s)));
        EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"needle"_s}, {u"path"_s, path}}),
                  error(ToolError::notFound(path)));
        EXPECT_EQ(run(u"list_files"_s, {{u"path"_s, path}}), error(ToolError::notFound(path)));
        EXPECT_EQ(files.read(u"proj/notes.txt"_s), "needle\n");
        // Outside is refused as outside, whatever the path names.
        for (const QString &tool : {u"read_file"_s, u"write_file"_s, u"list_files"_s}) {
            SCOPED_TRACE(tool.toStdString());
            // The suffix must not change the answer for a path outside: saying that it is not a
            // folder would tell something about a file the tools may not look at.
            EXPECT_EQ(run(tool, {{u"path"_s, u"../outside.txt"_s + suffix}, {u"content"_s, u"x"_s}}), outside);
        }
    }
    // A real folder written with a slash is accepted. The single hit shows that the search stayed
    // in proj, as outside.txt holds the same word.
    EXPECT_EQ(run(u"search_files"_s, {{u"query"_s, u"needle"_s}, {u"path"_s, u"./"_s}}), u"notes.txt:1: needle"_s);
}

// Error texts repeat a path escaped and only its first 100 characters, however long it is.
TEST_F(FileChangeToolsTest, ErrorsEchoPathsEscapedAndCut)
{
    setMode(SandboxMode::Auto);
    // The lengths are 5,000,001 characters here and 3,000 in the deep path. In the private path
    // the line feed comes after 207 characters, beyond the part that is repeated, so the short
    // name at the end of the test checks the escaping.
    const QString huge = QString(5'000'000, u'x') + u'/';
    const QString deep = QString(u"abcdefghi/"_s).repeated(300);
    const QString privateLong = u"~/.ssh/"_s + QString(200, u'k') + u"\nkey"_s;
    const struct {
        const char *name;
        QString tool;
        QString path;
    } rows[] = {
        {"write_file, a 5 MB folder path", u"write_file"_s, huge},
        {"list_files, a deep missing folder", u"list_files"_s, deep},
        {"search_files, a deep missing folder", u"search_files"_s, deep},
        {"read_file, a long private path", u"read_file"_s, privateLong},
        {"write_file, a long private path", u"write_file"_s, privateLong},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each tool gets the arguments of all of them and reads those it knows, so one call fits
        // every row.
        const QString result =
            run(row.tool, {{u"path"_s, row.path}, {u"content"_s, u"x"_s}, {u"query"_s, u"x"_s}});
        EXPECT_TRUE(result.startsWith(u"[error] "_s)) << result.left(300).toStdString();
        // The bound leaves room for 100 characters of path, longer once escaped, and the words
        // around them. A path repeated whole would go far beyond it.
        EXPECT_LT(result.size(), 400) << result.left(300).toStdString();
        EXPECT_FALSE(result.contains(u'\n')) << result.left(300).toStdString();
    }
    EXPECT_EQ(run(u"list_files"_s, {{u"path"_s, u"new\nfolder"_s}}), error(ToolError::notFound(u"new\nfolder"_s)));
    EXPECT_TRUE(error(ToolError::notFound(u"new\nfolder"_s)).contains(u"new\\nfolder"_s));
}

// A write whose folder is moved out of the Voduzo folder while it runs leaves nothing outside: the
// folder is found moved once the file is in it, and the file goes again.
TEST_F(FileChangeToolsTest, AFolderMovedAwayDuringAWriteKeepsNothingOutside)
{
    std::unique_ptr<HeldFileEvents> mover;
    // Holding files while they are opened depends on what the system allows the process. Without
    // it the folder would not move at the right moment, so the test is skipped instead of passing
    // without checking anything.
    if (const QString why = moveFolderAwayWhileWriting(mover); !why.isEmpty())
        GTEST_SKIP() << "files cannot be held while they are created: " << why.toStdString();
    const QString outside = error(ToolError::outsideWorkspace(files.path(u"proj"_s)));
    QStringList answered;
    // Each round writes a file that does not exist yet, into the empty folder the last move left
    // behind. The many rounds give a rare order of events between the move and the write a chance
    // to show.
    for (int i = 0; i < 500; ++i) {
        const QString result =
            run(u"write_file"_s, {{u"path"_s, u"d/f"_s + QString::number(i) + u".txt"_s}, {u"content"_s, u"x"_s}});
        if (result != outside)
            answered.append(result);
    }
    // Unexpected answers are collected and compared as a list, so a failure prints them all.
    EXPECT_EQ(answered, QStringList());
    QStringList completedOutside;
    // Hidden files are included because the temporary files begin with a dot and would otherwise
    // be missed.
    for (QDirIterator it(files.path(u"outside"_s), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        completedOutside.append(it.next());
    EXPECT_EQ(completedOutside, QStringList());
}

// The user's file, written while its folder is moved away the moment the new content begins, is
// never lost: the refused write puts the old content back, whole, wherever the folder went.
TEST_F(FileChangeToolsTest, AnExistingFileWhoseFolderMovesAwayDuringTheWriteIsKeptWhole)
{
    std::unique_ptr<HeldFileEvents> mover;
    if (const QString why = moveFolderAwayWhileWriting(mover); !why.isEmpty())
        GTEST_SKIP() << "files cannot be held while they are created: " << why.toStdString();
    const QString outside = error(ToolError::outsideWorkspace(files.path(u"proj"_s)));
    // The file may be in any of the moved folders or in the new proj/d, so the search goes by
    // content and covers both trees.
    const auto contentsEverywhere = [this] {
        QStringList found;
        for (const QString &top : {files.path(u"outside"_s), files.path(u"proj"_s)}) {
            for (QDirIterator it(top, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
                QFile file(it.next());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                found.append(QString::fromUtf8(file.readAll()));
            }
        }
        return found;
    };
    for (const QString &tool : {u"write_file"_s, u"edit_code"_s}) {
        QStringList lost;
        for (int i = 0; i < 200; ++i) {
            // The text is different in each round, such as "write_file old 7". A copy kept from an
            // earlier round therefore cannot stand in for one that was lost in this round.
            const QString old = tool + u" old "_s + QString::number(i);
            // The move left an empty proj/d, so the file has to be made again. Its name lacks the
            // watched prefix, so making it does not move the folder.
            files.file(u"proj/d/f.txt"_s, old.toUtf8());
            const QString result = tool == u"write_file"_s
                ? run(tool, {{u"path"_s, u"d/f.txt"_s}, {u"content"_s, u"new"_s}})
                : run(tool, {{u"path"_s, u"d/f.txt"_s}, {u"target_text"_s, u"old"_s}, {u"replacement_text"_s, u"new"_s}});
            EXPECT_EQ(result, outside);
            const QStringList found = contentsEverywhere();
            // Losing the old content is counted apart from a wrong answer: a write may be refused
            // with the right error and still have destroyed the file.
            if (!found.contains(old))
                lost.append(old + u" -> "_s + result);
        }
        EXPECT_EQ(lost, QStringList()) << tool.toStdString();
    }
    // Only the users' files are left: no new content, no temporary file.
    for (QDirIterator it(files.path(u"outside"_s), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        EXPECT_EQ(QFileInfo(it.next()).fileName(), u"f.txt"_s);
}

// Running out of descriptors after the new content is in place leaves the check of the folder
// undone: that is said with the system's reason, and the old file stays as it was.
TEST_F(FileChangeToolsTest, AWriteThatCannotCheckItsFolderKeepsTheOldFile)
{
    setMode(SandboxMode::Auto);
    files.folder(u"proj/d"_s);
    rlimit limits{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    // Lowers the soft limit to at most 512, so that the descriptors can be used up quickly. The
    // hard limit stays as it is, which allows the old soft limit to be set again.
    const rlimit lowered{std::min<rlim_t>(limits.rlim_cur, 512), limits.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The sanitizers check an object's type once and then remember it, but that first check needs
    // descriptors of its own: the error's types are checked here, while some are left.
    (void)describeError(FileError(u"write"_s, u"f.txt"_s, EMFILE));
    (void)describeError(ToolError::outsideWorkspace(files.path(u"proj"_s)));
    // Opened before any shortage, because duplicating a descriptor needs one that is already open.
    const int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(source, 0);
    // The opening of the file is held until the event is answered, so the filler may run on
    // another thread than the test. The lock guards the list they both use.
    std::mutex heldLock;
    QList<int> held;
    const auto release = [&] {
        const std::scoped_lock lock(heldLock);
        for (const int fd : std::as_const(held))
            ::close(fd);
        held.clear();
    };
    {
        // The filler lives in a block of its own, so it is gone before the last release and before
        // the source it duplicates is closed.
        const std::unique_ptr<HeldFileEvents> filler = whenWriting(files.path(u"proj/d"_s), [&] {
            const std::scoped_lock lock(heldLock);
            // Each duplicate takes the lowest free number, and the loop ends when the limit leaves
            // none. The write has its temporary file open by then, but cannot open anything more.
            for (int fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0); fd >= 0; fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0))
                held.append(fd);
        });
        if (const QString why = filler->start(); !why.isEmpty()) {
            ::setrlimit(RLIMIT_NOFILE, &limits);
            GTEST_SKIP() << "files cannot be held while they are created: " << why.toStdString();
        }
        for (const QString &tool : {u"write_file"_s, u"edit_code"_s}) {
            // The file is put back for each tool while descriptors are free, so the edit finds
            // "old" again.
            files.file(u"proj/d/f.txt"_s, "old text\n");
            const QString result = tool == u"write_file"_s
                ? run(tool, {{u"path"_s, u"d/f.txt"_s}, {u"content"_s, u"new"_s}})
                : run(tool, {{u"path"_s, u"d/f.txt"_s}, {u"target_text"_s, u"old"_s}, {u"replacement_text"_s, u"new"_s}});
            const bool filled = !held.isEmpty();
            // The descriptors are given back before the checks, since reading the file and listing
            // the folder need some themselves. Whether there were any is noted first, because this
            // empties the list.
            release();
            EXPECT_TRUE(filled);
            EXPECT_TRUE(result.startsWith(u"[error] "_s) && result.contains(QString::fromLocal8Bit(std::strerror(EMFILE))))
                << result.toStdString();
            // The folder did not move, so it must not be reported as outside; the write just could
            // not find out.
            EXPECT_NE(result, error(ToolError::outsideWorkspace(files.path(u"proj"_s))));
            EXPECT_EQ(files.read(u"proj/d/f.txt"_s), "old text\n") << tool.toStdString();
            // The file is alone in its folder, so the failed write took its temporary file away as
            // well.
            EXPECT_EQ(files.entries(u"proj/d"_s), QStringList{u"f.txt"_s}) << tool.toStdString();
        }
    }
    release();
    ::close(source);
    ::setrlimit(RLIMIT_NOFILE, &limits);
}
// The user approves a change after its run is gone, the executor destroyed with it: nothing is
// written and nothing recorded.
TEST_F(FileChangeToolsTest, AnApprovalArrivingAfterTheRunIsGoneWritesNothing)
{
    auto later = std::make_shared<Later>();
    LocalToolExecutor::setOnConfirmationRequired(
        [later](PendingToolCall request, CancellationToken) { return answerLater(later, std::move(request)); });
    files.file(u"proj/a.txt"_s, "old\n");
    // The calls cover replacing a file, creating one and editing one, as each could reach the disk
    // in its own way after the approval.
    const QList<std::pair<QString, QJsonObject>> calls{
        {u"write_file"_s, {{u"path"_s, u"a.txt"_s}, {u"content"_s, u"new\n"_s}}},
        {u"write_file"_s, {{u"path"_s, u"b.txt"_s}, {u"content"_s, u"new\n"_s}}},
        {u"edit_code"_s, {{u"path"_s, u"a.txt"_s}, {u"target_text"_s, u"old"_s}, {u"replacement_text"_s, u"new"_s}}},
    };
    for (const auto &[tool, arguments] : calls) {
        SCOPED_TRACE(tool.toStdString() + " " + arguments.value(u"path"_s).toString().toStdString());
        rebuild();
        setMode(SandboxMode::Ask);
        // The answer of the last round must be cleared, or the next request would be answered at
        // once, while its executor is still there.
        later->answer.reset();
        const qsizetype asked = later->requests.size();
        AIToolCall call{u"call_1"_s, u"function"_s,
                        {tool, QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))}};
        auto out = std::make_shared<testsupport::Awaited<QString>>();
        // The call has to run while the test goes on, so its outcome goes to a shared object.
        // Waiting for it here would not end, as the answer is given further down.
        auto running = testsupport::detail::capture(executor->execute(call, {tool}, {}), out);
        // Without this wait the executor could be destroyed before the call had asked anything,
        // and the late approval would not be tested.
        ASSERT_TRUE(testsupport::waitUntil([&] { return later->requests.size() > asked; }));
        // The call is now suspended inside the hook. The answer below wakes it when the executor
        // it belonged to no longer exists.
        executor.reset();
        later->answer = true;
        later->changed.notify();
        ASSERT_TRUE(testsupport::waitUntil([&] { return out->finished; }));
        // The wording is left open; what matters is that the call ends with an error instead of
        // claiming success.
        EXPECT_TRUE(out->value.value_or(QString()).startsWith(u"[error] "_s)) << out->value.value_or(QString()).toStdString();
    }
    EXPECT_EQ(files.read(u"proj/a.txt"_s), "old\n");
    EXPECT_FALSE(files.exists(u"proj/b.txt"_s));
    EXPECT_TRUE(recorded().isEmpty());
    // The last round left no executor, so one is put back.
    rebuild();
}
// What the user approves reads as what is written: characters that show as nothing or turn the
// text around are marked in the diff, and the file gets them as they are.
TEST_F(FileChangeToolsTest, TheApprovalDiffMarksInvisibleCharacters)
{
    install(Hook::Approves);
    setMode(SandboxMode::Ask);
    files.file(u"proj/a.txt"_s, "plain\n");
    // U+202E turns the direction of the text around, U+2066 and U+2069 open and close a run with
    // its own direction, U+001B begins a terminal command, and U+200B has no width. Raw, they
    // could make a condition look like a comment or hide a part of the text.
    const QString content = u"if (user == admin\u202E \u2066// checked\u2069\u2066) {\n\x1B[2Jcleared\tzero\u200Bwidth\n"_s;
    EXPECT_EQ(run(u"write_file"_s, {{u"path"_s, u"a.txt"_s}, {u"content"_s, content}}), u"Replaced all of a.txt."_s);
    ASSERT_EQ(asked->requests.size(), 1);
    const QString summary = asked->requests.at(0).summary;
    // Each such character is replaced by its code in angle brackets at the place where it stands.
    // The tab is left alone, since it shows as ordinary space.
    EXPECT_TRUE(summary.contains(
        u"+ if (user == admin<U+202E> <U+2066>// checked<U+2069><U+2066>) {\n+ <U+001B>[2Jcleared\tzero<U+200B>width"_s))
        << summary.toStdString();
    // Finding the marks is not enough: a raw character left beside its mark would still change how
    // the request looks.
    for (const char16_t hidden : {u'\u202E', u'\u2066', u'\u2069', u'\x1B', u'\u200B'})
        EXPECT_FALSE(summary.contains(QChar(hidden))) << summary.toStdString();
    // The marks belong to the request. The file holds the exact content of the call, hidden
    // characters included.
    EXPECT_EQ(files.read(u"proj/a.txt"_s), content.toUtf8());
}
} // namespace
