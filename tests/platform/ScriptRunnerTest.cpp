/*
 * Runs real shell scripts through ScriptRunner and checks the captured output, the limits,
 * cancellation and the clean-up of child processes. The fixture writes a small program that
 * accepts "-e" and a text, and its run helper passes each script to it under the fixture's current
 * limits, so a test changes those limits before calling run. Scripts that leave processes behind
 * write the pid to a file, which the test reads afterwards to see whether that process has ended.
 */
#include "platform/ScriptRunner.h"
#include "platform/UserDefaults.h"

#include "support/Await.h"
#include "support/ProcessTree.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;
using End = ScriptRunner::Outcome::End;

namespace {
// A stand-in for osascript that runs its "-e" text as a shell script.
class ScriptRunnerTest : public ::testing::Test
{
protected:
    ScriptRunnerTest()
    {
        program = dir.filePath(u"osascript"_s);
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Anything but "-e" as the first argument exits with 64. The exec replaces the wrapper
        // with the script's shell, so the process the runner started is the one whose exit status
        // and signals count.
        file.write("#!/bin/sh\n[ \"$1\" = \"-e\" ] || exit 64\nexec /bin/sh -c \"$2\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    testsupport::Awaited<ScriptRunner::Outcome> run(const QString &script, CancellationToken token = {})
    {
        return awaitTask(ScriptRunner::run(program, {u"-e"_s, script}, limits, ScriptRunner::reaper(), std::move(token)));
    }

    QTemporaryDir dir;
    QString program;
    // Generous enough for the ordinary tests; those about stopping shorten timeLimit. The 1024 is
    // the output cap in bytes that the row printing 5000 characters runs into.
    ScriptRunner::Limits limits{std::chrono::seconds(20), std::chrono::milliseconds(200), 1024};
};

TEST_F(ScriptRunnerTest, ReportsOutputErrorsAndStatus)
{
    struct Row {
        const char *name;
        QString script;
        int exitCode;
        QByteArray out;
        QByteArray err;
    };
    const Row rows[] = {
        {"output", u"echo '  word '"_s, 0, "  word \n", ""},
        {"no output", u"true"_s, 0, "", ""},
        {"error and status", u"echo oops >&2; exit 3"_s, 3, "", "oops\n"},
        // The text arrives as one argument, with its quotes and dollars untouched.
        {"one argument", u"printf '%s' 'a \"b\" $HOME'"_s, 0, "a \"b\" $HOME", ""},
        {"output past the cap is dropped", u"head -c 5000 /dev/zero | tr '\\0' x"_s, 0, QByteArray(1024, 'x'), ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto done = run(row.script);
        ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
        // A non-zero exit status still counts as Finished: the row that exits with 3 reports it
        // through exitCode and does not throw.
        EXPECT_EQ(done.value->end, End::Finished);
        EXPECT_EQ(done.value->exitCode, row.exitCode);
        EXPECT_EQ(done.value->standardOutput, row.out);
        EXPECT_EQ(done.value->standardError, row.err);
    }
}

TEST_F(ScriptRunnerTest, StopsAtTheTimeLimitAndKillsWhatIgnoresTermination)
{
    limits.timeLimit = std::chrono::milliseconds(300);
    const QString marker = dir.filePath(u"child-alive"_s);
    // The shell and its sleeping child both ignore the polite request.
    const auto done = run(u"trap '' TERM; sleep 30; touch '%1'"_s.arg(marker));
    ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
    EXPECT_EQ(done.value->end, End::TimedOut);
    // An ignored signal stays ignored across exec, so the sleep ignores it as well. Had only the
    // sleep been killed, the shell would have gone on to create the marker.
    EXPECT_FALSE(QFile::exists(marker));
}

// A process the script leaves running in the background ends with the script, also when it started
// a session of its own and so left the script's group.
TEST_F(ScriptRunnerTest, WhatTheScriptLeavesRunningEndsWithIt)
{
    // Each starter is placed before the same -c command. In the third, the middle shell hands its
    // arguments to setsid in the background and exits, so the process has lost both its group and
    // its parent.
    const struct {
        const char *name;
        QString starter;
    } rows[] = {
        {"in the script's group", u"sh"_s},
        {"in a session of its own", u"setsid sh"_s},
        {"in a session of its own, its parent gone", u"sh -c 'setsid sh \"$@\" &' sh"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString pidFile = dir.filePath(u"background-pid"_s);
        // The rows share one file name. A pid left from the previous row would end the script's
        // waiting loop at once and be checked in place of the new one.
        QFile::remove(pidFile);
        // The shell writes its own pid and then becomes sleep through exec, so the number in the
        // file is the sleeping process. The loop keeps the script alive until that number is
        // written, and the redirection keeps the background process off the script's output.
        const auto done = run(u"%2 -c 'echo $$ > \"%1\"; exec sleep 120' >/dev/null 2>&1 & "
                              u"while [ ! -s '%1' ]; do :; done"_s.arg(pidFile, row.starter));
        ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
        EXPECT_EQ(done.value->end, End::Finished);
        EXPECT_EQ(done.value->exitCode, 0);
        QFile file(pidFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const pid_t left = pid_t(file.readAll().trimmed().toInt());
        ASSERT_GT(left, 0);
        EXPECT_TRUE(testsupport::waitUntil([left] { return testsupport::hasEnded(left); })) << left;
    }
}

// A stopped run ends every process the script started, also one in a session of its own that
// ignores the request to terminate: once the run is over, none is left.
TEST_F(ScriptRunnerTest, AStoppedRunLeavesNoProcessBehind)
{
    const QString pidFile = dir.filePath(u"escaped-pid"_s);
    const QString script = u"trap '' TERM; setsid sh -c 'echo $$ > \"%1\"; exec sleep 600' >/dev/null 2>&1 & "
                           u"sleep 600"_s.arg(pidFile);
    // Gives 0 while the file is missing or still empty, which the callers take as "not running
    // yet".
    const auto escapedPid = [&pidFile] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : pid_t(0);
    };
    for (const End stop : {End::Cancelled, End::TimedOut}) {
        SCOPED_TRACE(stop == End::Cancelled ? "cancelled" : "over its time limit");
        QFile::remove(pidFile);
        CancellationToken token;
        QTimer watch;
        if (stop == End::Cancelled) {
            // Stopped once the escaped process is running, whatever the time.
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (escapedPid() > 0)
                    token.cancel();
            });
            watch.start(10);
        } else {
            // Long enough for the escaped process to write its pid before the limit strikes;
            // without that pid there would be nothing to check.
            limits.timeLimit = std::chrono::seconds(3);
        }
        const auto done = run(script, token);
        limits.timeLimit = std::chrono::seconds(20);
        ASSERT_TRUE(done.ok()) << done.errorText().toStdString();
        EXPECT_EQ(done.value->end, stop);
        const pid_t escaped = escapedPid();
        ASSERT_GT(escaped, 0);
        // No waiting here, unlike after a script that finished by itself: the process must already
        // be gone when the run returns.
        EXPECT_TRUE(testsupport::hasEnded(escaped)) << escaped;
    }
}

TEST_F(ScriptRunnerTest, CancellingStopsTheRunOrKeepsItFromStarting)
{
    const QString marker = dir.filePath(u"started"_s);
    CancellationToken before;
    before.cancel();
    // A token cancelled beforehand makes the run throw CancelledError and the script does not
    // start. Cancelling a run under way, as below, gives a normal outcome with End::Cancelled
    // instead.
    const auto unstarted = run(u"touch '%1'"_s.arg(marker), before);
    EXPECT_TRUE(unstarted.threw<CancelledError>());
    EXPECT_FALSE(QFile::exists(marker));

    CancellationToken during;
    QTimer::singleShot(100, [during] { during.cancel(); });
    const auto stopped = run(u"sleep 30"_s, during);
    ASSERT_TRUE(stopped.ok()) << stopped.errorText().toStdString();
    EXPECT_EQ(stopped.value->end, End::Cancelled);
}

TEST_F(ScriptRunnerTest, AProgramThatCannotStartIsAnError)
{
    const auto done = awaitTask(ScriptRunner::run(dir.filePath(u"missing"_s), {}, limits, ScriptRunner::reaper(), {}));
    EXPECT_TRUE(done.threw<FileError>());
    // The message names the program by its file name, without the folder.
    EXPECT_TRUE(done.errorText().startsWith(u"Could not start missing: "_s)) << done.errorText().toStdString();
}

TEST_F(ScriptRunnerTest, FindsTheInterpreterBySettingThenPath)
{
    UserDefaults defaults(dir.filePath(u"defaults.conf"_s));
    const QByteArray savedPath = qgetenv("PATH");
    // Keeps an osascript installed on the machine from being found. PATH belongs to the whole
    // process, so the saved value is put back at the end.
    qputenv("PATH", "/nonexistent");
    EXPECT_EQ(ScriptRunner::osascript(defaults), std::nullopt);
    defaults.set(u"osascript_path"_s, program);
    EXPECT_EQ(ScriptRunner::osascript(defaults), program);
    // A setting that points to a missing file does not block the search: the lookup goes on to
    // PATH and finds the program there.
    defaults.set(u"osascript_path"_s, dir.filePath(u"nothing-here"_s));
    qputenv("PATH", QFile::encodeName(dir.path()));
    EXPECT_EQ(ScriptRunner::osascript(defaults), program);
    qputenv("PATH", savedPath);
}
} // namespace
