/*
 * Checks how the tool executor runs AppleScripts and connector actions: what it asks the user,
 * what text it returns and which notes the run's checkpoint keeps. Scripts go to a small shell
 * program playing the interpreter, so their effects show up as output, exit codes and marker
 * files. The confirmation handler and the test body share one Asked object: the handler records
 * requests there and takes its verdict from it. The handler is set on the class, not on one
 * executor, so it still answers after a test builds a new executor.
 */
#include "ExecutorFixture.h"

#include "agents/PowerPointAppleScript.h"
#include "agents/ToolError.h"
#include "support/ProcessTree.h"

#include <QFile>

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;

namespace {
struct Asked {
    QList<PendingToolCall> requests;
    bool approve = true;
    // Runs while the user is being asked, after the request is recorded and before the verdict is
    // read. Left empty, it is skipped.
    std::function<void()> meanwhile;
};

// Takes its arguments by value so that the coroutine frame owns them. A lambda that was itself the
// coroutine would keep its captures in the lambda object, which may be gone before the coroutine
// ends.
QCoro::Task<bool> answer(std::shared_ptr<Asked> asked, PendingToolCall request)
{
    asked->requests.append(request);
    if (asked->meanwhile)
        asked->meanwhile();
    co_return asked->approve;
}

class ScriptAndConnectorToolsTest : public ExecutorFixture
{
protected:
    ScriptAndConnectorToolsTest()
    {
        // A stand-in for osascript that runs its "-e" text as a shell script.
        const QString program = files.path(u"bin/osascript"_s);
        // Only the "-e" form is accepted; another first argument exits with 64. The exec replaces
        // the wrapper shell, so the process that was started is the one running the script.
        files.file(u"bin/osascript"_s, "#!/bin/sh\n[ \"$1\" = \"-e\" ] || exit 64\nexec /bin/sh -c \"$2\"\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        defaults->set(u"osascript_path"_s, program);
        // Set before rebuild(), because the limits are handed over when an executor is built.
        limits.killGrace = std::chrono::milliseconds(200);
        rebuild();
        checkpoint = undo.begin(QUuid::createUuid(), u"task"_s);
        executor->setRun(checkpoint, std::nullopt, SandboxMode::ReadOnly);
        // The handler holds its own reference to the shared object, so it stays valid even if it
        // outlives this fixture.
        LocalToolExecutor::setOnConfirmationRequired([asked = asked](PendingToolCall request, CancellationToken) {
            return answer(asked, std::move(request));
        });
    }

    QString script(const QString &text, CancellationToken token = {})
    {
        return run(u"execute_applescript"_s, {{u"script"_s, text}}, std::move(token));
    }
    // The irreversible actions noted on this test's checkpoint. An empty list can also mean that
    // no checkpoint has that id.
    QStringList notes() const
    {
        for (const TaskCheckpoint &each : undo.all()) {
            if (each.id == checkpoint)
                return each.irreversible;
        }
        return {};
    }

    // Initialised before the constructor body runs, which the handler's capture there relies on.
    std::shared_ptr<Asked> asked = std::make_shared<Asked>();
    QUuid checkpoint;
};

TEST_F(ScriptAndConnectorToolsTest, ApprovedScriptsRunAndReportWhatHappened)
{
    struct Row {
        const char *name;
        QString script;
        QString expected;
    };
    // Exit code 0 returns trimmed standard output, or a fixed sentence if there is none. Another
    // exit code returns trimmed standard error after a prefix, which stays bare when nothing was
    // written.
    const Row rows[] = {
        {"output, trimmed", u"printf '  word \\n'"_s, u"word"_s},
        {"no output", u"true"_s, u"Script executed successfully."_s},
        {"error output on success is ignored", u"echo note >&2"_s, u"Script executed successfully."_s},
        {"non-zero exit", u"echo '  syntax error: nope ' >&2; exit 1"_s, u"[error] AppleScript error: syntax error: nope"_s},
        {"non-zero exit without output", u"exit 2"_s, u"[error] AppleScript error: "_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(script(row.script), row.expected);
    }
    // Asked every time, even in read-only mode, with the whole script shown.
    ASSERT_EQ(asked->requests.size(), 5);
    EXPECT_EQ(asked->requests.at(0).tool, u"execute_applescript"_s);
    EXPECT_EQ(asked->requests.at(0).summary, u"Run this AppleScript on your computer:\n\nprintf '  word \\n'"_s);
    EXPECT_EQ(asked->requests.at(0).risk, ConnectorRisk::Automation);
    // Scripts that failed are noted too: three that succeed and two that exit non-zero make five.
    EXPECT_EQ(notes().size(), 5);
    EXPECT_EQ(notes().constFirst(), u"Ran an AppleScript on your computer"_s);
}

TEST_F(ScriptAndConnectorToolsTest, ScriptsThatAreNotRunSayWhy)
{
    // The script's only effect is to create this file, so its absence proves that the script did
    // not run.
    const QString marker = files.path(u"ran"_s);
    const QString touch = u"touch '%1'"_s.arg(marker);
    asked->approve = false;
    EXPECT_EQ(script(touch),
              u"[error] The user declined to run that script. Do not retry it; ask what they would like instead."_s);
    LocalToolExecutor::setOnConfirmationRequired({});
    EXPECT_EQ(script(touch), u"[error] Running AppleScript needs the user's approval, and there is nowhere to ask."_s);
    // The handler is already removed here, yet the length error comes back instead of the approval
    // one, so length is checked first.
    EXPECT_EQ(script(QString(20001, u'x')), u"[error] "_s + ToolError::scriptTooLong().errorDescription());
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(notes().isEmpty());

    // Where no interpreter exists the user is not asked at all.
    defaults->set(u"osascript_path"_s, files.path(u"nothing"_s));
    // PATH belongs to the whole process, so it is put back for later tests. Emptying it of real
    // folders keeps an osascript installed on the machine from being found.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    EXPECT_EQ(script(touch), u"[error] AppleScript error: AppleScript is not available on this system."_s);
    qputenv("PATH", savedPath);
}

TEST_F(ScriptAndConnectorToolsTest, LongScriptsAreStoppedAndCancellingStopsThem)
{
    // The script below ignores SIGTERM and its sleep inherits that, so a polite stop is not enough
    // to end it within the test.
    limits.timeLimit = std::chrono::milliseconds(300);
    rebuild();
    // The limit as it was set, not cut to whole seconds.
    EXPECT_EQ(script(u"trap '' TERM; sleep 30"_s),
              u"[error] The script was still running after 0.3 seconds, so it was stopped. Anything it did before "
              "then has already happened."_s);

    // Cancelled before the call, so the script must not start even though the handler would
    // approve it.
    CancellationToken cancelled;
    cancelled.cancel();
    const QString marker = files.path(u"ran"_s);
    EXPECT_EQ(script(u"touch '%1'"_s.arg(marker), cancelled), u"[error] Cancelled."_s);
    EXPECT_FALSE(QFile::exists(marker));

    CancellationToken during;
    // Copies of a token share their state, so cancelling the captured copy cancels the one passed
    // to script(). The timer starts when the user is asked and fires 50 ms later, while the script
    // sleeps.
    asked->meanwhile = [during] { QTimer::singleShot(50, [during] { during.cancel(); }); };
    // Far above the 50 ms, so cancellation wins, but below the script's 30 seconds, so a cancel
    // that had no effect would show up as the time limit message.
    limits.timeLimit = std::chrono::seconds(20);
    rebuild();
    EXPECT_EQ(script(u"sleep 30"_s, during), u"[error] Cancelled."_s);
}

// Without the reaper that ends what a script leaves running, no script runs, and the result says
// why: missing, the user is not even asked; there but not startable, the start fails.
TEST_F(ScriptAndConnectorToolsTest, ScriptsDoNotRunWithoutTheirReaper)
{
    const QString marker = files.path(u"ran"_s);
    const struct {
        const char *name;
        std::optional<QString> reaper;
        QString result;
        qsizetype asked;
    } rows[] = {
        {"missing", std::nullopt,
         u"[error] AppleScript error: The script was not run: vantry-script-reaper, which ends whatever a script "
         "leaves running, is missing from this installation of Vantry."_s,
         0},
        {"not startable", files.path(u"lib/vantry-script-reaper"_s), u"[error] Could not start vantry-script-reaper: "_s,
         1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row so that the count below belongs to that row alone.
        asked->requests.clear();
        // Built directly rather than through rebuild(), to choose the reaper. The second row names
        // a path where this test puts no file.
        executor = std::make_unique<LocalToolExecutor>(LocalToolExecutor::Services{
            *workspace, connectors, undo, *defaults, privateFiles, registered, limits, row.reaper});
        const QString result = script(u"touch '%1'"_s.arg(marker));
        // Only the beginning is compared, because the reason for a failed start follows the colon.
        EXPECT_TRUE(result.startsWith(row.result)) << result.toStdString();
        EXPECT_EQ(asked->requests.size(), row.asked);
        EXPECT_FALSE(QFile::exists(marker));
    }
}

TEST_F(ScriptAndConnectorToolsTest, PowerPointScriptEscapesItsTexts)
{
    // Quotes and backslashes each gain a backslash in the script: a\b becomes a\\b. The literals
    // here double them once more for C++.
    EXPECT_EQ(PowerPointAppleScript::setSlideText(2, u"Say \"hi\""_s, u"a\\b"_s),
              u"tell application \"Microsoft PowerPoint\"\n"
              u"    tell slide 2 of active presentation\n"
              u"        set content of text range of text frame of shape 1 to \"Say \\\"hi\\\"\"\n"
              u"        set content of text range of text frame of shape 2 to \"a\\\\b\"\n"
              u"    end tell\n"
              u"end tell"_s);
}

TEST_F(ScriptAndConnectorToolsTest, ConnectorActionsAreConfirmedThroughTheServer)
{
    connectors.replaceTools(QJsonDocument::fromJson(R"([
        {"type":"function","function":{"name":"find_tools"}},
        {"type":"function","function":{"name":"slack_post"},"vantry":{"risk":"outbound"}}
    ])").array());
    // The first reply asks for confirmation and the second carries the result, so one approved
    // action takes two requests.
    server.onSequence("POST", u"/tools/execute"_s,
                      {ScriptedReply::json(200, R"({"requiresConfirmation":true,"summary":"Post to #general"})"),
                       ScriptedReply::json(200, R"({"data":{"ok":true}})")});
    const QString arguments = uR"({"text":"hi"})"_s;
    EXPECT_EQ(runText(u"slack_post"_s, arguments), uR"({"ok":true})"_s);
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().at(0).json().object(),
              QJsonDocument::fromJson(R"({"tool":"slack_post","arguments":{"text":"hi"}})").object());
    // The second request repeats the tool and arguments unchanged and adds only the confirmed
    // flag.
    EXPECT_EQ(server.requests().at(1).json().object(),
              QJsonDocument::fromJson(R"({"tool":"slack_post","arguments":{"text":"hi"},"confirmed":true})").object());
    ASSERT_EQ(asked->requests.size(), 1);
    EXPECT_EQ(asked->requests.at(0).summary, u"Post to #general"_s);
    // The note uses the summary the server sent, the same text the user approved.
    EXPECT_EQ(notes(), QStringList{u"Post to #general"_s});

    // The server asks again after the user allowed it.
    server.clearLog();
    server.on("POST", u"/tools/execute"_s, ScriptedReply::json(200, R"({"requiresConfirmation":true,"summary":"Again"})"));
    EXPECT_EQ(runText(u"slack_post"_s, arguments), u"[error] That action could not be approved."_s);
    // The confirmed request is the last one: a server that keeps asking ends in an error, not in a
    // loop.
    EXPECT_EQ(server.requestCount(), 2);

    server.clearLog();
    asked->approve = false;
    EXPECT_EQ(runText(u"slack_post"_s, arguments),
              u"[error] The user declined: Again. Do not retry it; ask what they would like instead."_s);
    // After a refusal no confirmed request is sent, so only the first one reaches the server.
    EXPECT_EQ(server.requestCount(), 1);
    LocalToolExecutor::setOnConfirmationRequired({});
    EXPECT_EQ(runText(u"slack_post"_s, arguments),
              u"[error] Again needs the user's approval, and there is nowhere to ask. Tell them what you wanted to do instead."_s);
}

TEST_F(ScriptAndConnectorToolsTest, FindToolsIsBoundToThePinnedApp)
{
    AIToolCall call{u"c1"_s, u"function"_s, {u"find_tools"_s, uR"({"app":"gmail","query":"send"})"_s}};
    // With no app pinned, the call comes back unchanged, including the app the model chose.
    EXPECT_EQ(executor->pinned(call), call);
    executor->setRun(std::nullopt, u"slack"_s, SandboxMode::Auto);
    EXPECT_EQ(QJsonDocument::fromJson(executor->pinned(call).function.arguments.toUtf8()).object(),
              QJsonDocument::fromJson(R"({"app":"slack","query":"send"})").object());
    // Arguments that are not a JSON object are replaced by one holding just the pinned app.
    call.function.arguments = u"[1]"_s;
    EXPECT_EQ(executor->pinned(call).function.arguments, uR"({"app":"slack"})"_s);
    // Other tools are left alone while an app is pinned, even with the same malformed arguments.
    call.function.name = u"run_tool"_s;
    EXPECT_EQ(executor->pinned(call), call);
}

// A process a script starts in a session of its own leaves the script's group; it ends all the same
// when the tool returns.
TEST_F(ScriptAndConnectorToolsTest, WhatAScriptLeavesInASessionOfItsOwnEndsWithTheTool)
{
    const QString pidFile = files.path(u"escaped-pid"_s);
    // The inner exec keeps the process id that $$ wrote, so the file names the sleep itself. The
    // loop holds the script open until the file has content; otherwise the script could finish
    // before the id is known.
    EXPECT_EQ(script(u"setsid sh -c 'echo $$ > \"%1\"; exec sleep 120' >/dev/null 2>&1 & "
                     u"while [ ! -s '%1' ]; do :; done"_s.arg(pidFile)),
              u"Script executed successfully."_s);
    const pid_t left = pid_t(files.read(u"escaped-pid"_s).trimmed().toInt());
    // toInt() gives 0 for text that is not a number, so a bad file stops the test here.
    ASSERT_GT(left, 0);
    EXPECT_TRUE(testsupport::waitUntil([left] { return testsupport::hasEnded(left); })) << left;
}
} // namespace
