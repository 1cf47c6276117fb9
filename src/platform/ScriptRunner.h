#pragma once

#include "core/Cancellation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class UserDefaults;

// Runs one program to its end with a time limit, for scripts the user approved: the arguments go
// to the program as they are (never through a shell). Under the reaper, stopping it (or its end)
// ends every process it started, wherever it went; without one, the program and what it starts run
// in a process group of their own, which a stop asks to terminate and kills after a grace period.
// Standard output and error are drained as they come and kept up to a cap. Main thread.
namespace ScriptRunner {

struct Outcome {
    enum class End { Finished, TimedOut, Cancelled };
    End end = End::Finished;
    // The exit status when the program finished by itself; -1 when a signal ended it.
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

struct Limits {
    std::chrono::milliseconds timeLimit{std::chrono::seconds(180)};
    // Between asking the run's processes to terminate and killing them.
    std::chrono::milliseconds killGrace{std::chrono::seconds(3)};
    // Each stream keeps at most this many bytes; the rest is read and dropped.
    qsizetype outputCap = 1024 * 1024;
};

// The helper that runs a program and ends everything it starts (vantry-script-reaper), in the
// library folder beside the application's; none when it is not installed.
[[nodiscard]] std::optional<QString> reaper();

// Starts `program` under `reaper` (none: on its own) and waits for its end, and for every process
// it started to end under a reaper. When the token is cancelled before the start nothing is started
// and CancelledError is thrown; cancelling or the time limit stops a running program, and the
// outcome says which, once the program has ended. A program or reaper that cannot be started
// throws FileError.
QCoro::Task<Outcome> run(QString program, QStringList arguments, Limits limits, std::optional<QString> reaper,
                         CancellationToken token);

// The AppleScript interpreter: the path saved under "osascript_path" when it names an executable
// file, else "osascript" found on PATH; none when there is neither.
[[nodiscard]] std::optional<QString> osascript(const UserDefaults &defaults);

} // namespace ScriptRunner
