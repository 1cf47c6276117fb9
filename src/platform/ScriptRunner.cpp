#include "platform/ScriptRunner.h"

#include "core/Errors.h"
#include "core/Notifier.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

using namespace Qt::StringLiterals;

namespace ScriptRunner {
namespace {
// Everything one run shares with the signal handlers, owned by the awaiting coroutine.
struct Run {
    QProcess process;
    QTimer limitTimer;
    QTimer killTimer;
    Notifier ended;
    std::optional<Outcome::End> stopped;
    // Under the reaper, which is told to stop by the end of its standard input.
    bool reaped = false;
    bool finished = false;
    bool failedToStart = false;
    qint64 pid = 0;
    qsizetype cap = 0;
    QByteArray out;
    QByteArray err;

    void keep(QByteArray &into, const QByteArray &more) const
    {
        if (into.size() < cap)
            into.append(more.left(cap - into.size()));
    }

    void stop(Outcome::End reason)
    {
        if (stopped || finished)
            return;
        stopped = reason;
        if (pid <= 0)
            return;
        // The reaper ends every process of the run before it goes; killing it would leave them.
        // It is told twice, as another process may hold the pipe's end open.
        if (reaped) {
            process.closeWriteChannel();
            ::kill(pid_t(pid), SIGTERM);
            return;
        }
        ::kill(-pid_t(pid), SIGTERM);
        killTimer.start();
    }
};
} // namespace

QCoro::Task<Outcome> run(QString program, QStringList arguments, Limits limits, std::optional<QString> helper,
                         CancellationToken token)
{
    token.throwIfCancelled();
    auto run = std::make_unique<Run>();
    Run *state = run.get();
    state->cap = limits.outputCap;
    state->reaped = helper.has_value();
    if (helper) {
        // The helper reports a program it cannot start only by its exit status.
        const QFileInfo file(program);
        if (!file.isFile() || !file.isExecutable())
            throw FileError(u"start"_s, file.fileName(), ENOENT);
        state->process.setProgram(*helper);
        const QString grace = QString::number(qint64(limits.killGrace.count()));
        state->process.setArguments(QStringList{grace, file.absoluteFilePath()} + arguments);
    } else {
        state->process.setProgram(program);
        state->process.setArguments(arguments);
        state->process.setStandardInputFile(QProcess::nullDevice());
    }
    // A group of its own, so that a stop without the reaper reaches whatever it started too.
    state->process.setChildProcessModifier([] { ::setpgid(0, 0); });

    QObject::connect(&state->process, &QProcess::readyReadStandardOutput, &state->process,
                     [state] { state->keep(state->out, state->process.readAllStandardOutput()); });
    QObject::connect(&state->process, &QProcess::readyReadStandardError, &state->process,
                     [state] { state->keep(state->err, state->process.readAllStandardError()); });
    QObject::connect(&state->process, &QProcess::finished, &state->process, [state] {
        state->keep(state->out, state->process.readAllStandardOutput());
        state->keep(state->err, state->process.readAllStandardError());
        state->finished = true;
        state->killTimer.stop();
        state->ended.notify();
    });
    QObject::connect(&state->process, &QProcess::errorOccurred, &state->process,
                     [state](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         state->failedToStart = true;
                         state->ended.notify();
                     });

    state->limitTimer.setSingleShot(true);
    state->limitTimer.setInterval(limits.timeLimit);
    QObject::connect(&state->limitTimer, &QTimer::timeout, &state->process,
                     [state] { state->stop(Outcome::End::TimedOut); });
    state->killTimer.setSingleShot(true);
    state->killTimer.setInterval(limits.killGrace);
    QObject::connect(&state->killTimer, &QTimer::timeout, &state->process, [state] {
        if (!state->finished && state->pid > 0)
            ::kill(-pid_t(state->pid), SIGKILL);
    });

    // The token may be cancelled on any thread; the stop happens on this one.
    QPointer<QProcess> guard(&state->process);
    auto onCancel = [guard, state] {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, state] {
                if (guard)
                    state->stop(Outcome::End::Cancelled);
            },
            Qt::QueuedConnection);
    };
    CancellationRegistration registration(token, std::move(onCancel));

    // The reaper's standard input stays open, and is closed to stop the run.
    state->process.start(state->reaped ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    state->pid = state->process.processId();
    if (state->pid > 0)
        state->limitTimer.start();
    while (!state->finished && !state->failedToStart)
        co_await state->ended.wait();
    // Without the reaper, what the script left running in its group ends with it: the group
    // outlives its leader only while such processes are in it. The reaper has ended them already.
    if (state->finished && state->pid > 0 && !state->reaped)
        ::kill(-pid_t(state->pid), SIGKILL);

    if (state->failedToStart && !state->finished) {
        const QString reason = state->process.errorString();
        throw FileError(u"start"_s, QFileInfo(helper.value_or(program)).fileName(), reason);
    }
    Outcome outcome;
    outcome.end = state->stopped.value_or(Outcome::End::Finished);
    outcome.exitCode = state->process.exitStatus() == QProcess::NormalExit ? state->process.exitCode() : -1;
    outcome.standardOutput = std::move(state->out);
    outcome.standardError = std::move(state->err);
    co_return outcome;
}

// Installed: bin and lib/vantry; in the build folder: src and lib/vantry, or tests/<folder> and
// lib/vantry.
std::optional<QString> reaper()
{
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString &folder : {u"../lib/vantry"_s, u"../../lib/vantry"_s}) {
        const QFileInfo file(here.filePath(folder + u"/vantry-script-reaper"_s));
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    return std::nullopt;
}

std::optional<QString> osascript(const UserDefaults &defaults)
{
    if (const std::optional<QString> saved = defaults.string(u"osascript_path"_s)) {
        const QFileInfo file(*saved);
        if (file.isAbsolute() && file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    const QString found = QStandardPaths::findExecutable(u"osascript"_s);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}

} // namespace ScriptRunner
