#pragma once

#include "platform/SystemStats.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// A short health report of this machine in Markdown, made here from the system's own figures:
// nothing is sent anywhere and no model is asked. Each check is graded from figures, so the
// grading is the same whether the figures come from this machine or from a fixture.
namespace SystemDiagnostics {

// Mild to severe; compares in that order.
enum class Level { Ok, Note, Warning, Problem };

// One graded line of the report.
struct Check {
    QString title;
    Level level = Level::Ok;
    // The measured facts, ending with a full stop.
    QString detail;
    // What to do about it, with some levels only.
    std::optional<QString> advice;

    bool operator==(const Check &) const = default;
};

// A program and the memory its processes use together.
struct AppMemory {
    QString name;
    quint64 bytes = 0;

    bool operator==(const AppMemory &) const = default;
};

// Bytes as "812 MB" (below 1 GB, with digits above 0) or "%.<digits>f GB"; 1 GB is 2^30 bytes.
[[nodiscard]] QString gigabytes(quint64 bytes, int digits);

struct MemoryFigures {
    quint64 total = 0;
    quint64 used = 0;
    quint64 swapUsed = 0;
    // 1 normal, 2 tight, 4 out of memory.
    int pressure = 1;
    // What this process itself uses, when known.
    std::optional<quint64> ownFootprint;
};
[[nodiscard]] Check memoryCheck(const MemoryFigures &figures);
// The pressure level of the kernel's memory stall figures (1 when unknown).
[[nodiscard]] int pressureLevel(const std::optional<SystemStats::MemoryPressure> &pressure);

// `busy` is the percentage of the sample; the load average over 5 minutes counts when known.
[[nodiscard]] Check cpuCheck(int busy, std::optional<double> fiveMinuteLoad, int processors);
// None when the second sample did not move on from the first.
[[nodiscard]] std::optional<int> busyPercent(const SystemStats::CpuTicks &first, const SystemStats::CpuTicks &second);

// None when the total is 0.
[[nodiscard]] std::optional<Check> diskCheck(quint64 free, quint64 total);
// None: no thermal zone could be read.
[[nodiscard]] Check thermalCheck(std::optional<SystemStats::ThermalState> state);

struct BatteryFigures {
    SystemStats::Battery battery;
    bool onMains = false;
    bool lowPowerMode = false;
};
[[nodiscard]] Check batteryCheck(const BatteryFigures &figures);
// What the battery holds of its design capacity, at most 100; none when a figure is missing.
[[nodiscard]] std::optional<int> capacityPercent(const SystemStats::Battery &battery);

// None when the figure is no number of seconds a clock could show (infinite, say).
[[nodiscard]] std::optional<Check> uptimeCheck(double seconds);

// The program a process belongs to; none when neither its executable nor its name is known.
[[nodiscard]] std::optional<QString> appName(const SystemStats::Process &process);
// The five programs using the most memory, largest first; empty when fewer than 10 processes
// could be read (the system refused the rest).
[[nodiscard]] QList<AppMemory> heaviestApps(const QList<SystemStats::Process> &processes);

// Processor, system, memory and cores, each left out when unknown, joined with " · ".
[[nodiscard]] QString machineLine(const SystemStats &stats);
// The verdict, the machine line, the checks and the memory list.
[[nodiscard]] QString report(const QList<Check> &checks, const QList<AppMemory> &heaviest,
                             const QString &machine);

// Every check but the processor's, in report order, read from `stats` for the home folder at
// `home`; `processor` is put in its place when present. Blocks on the file system.
[[nodiscard]] QList<Check> collect(const SystemStats &stats, const QString &home,
                                   const std::optional<Check> &processor);

// The report of this machine. Reads off the GUI thread; the processor is sampled over `sample`.
QCoro::Task<QString> run(SystemStats stats, QString home, std::chrono::milliseconds sample);
// The report of this machine, for the home folder, over a 1-second sample.
QCoro::Task<QString> run();

} // namespace SystemDiagnostics
