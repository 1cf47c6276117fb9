/*
 * Turns raw system figures into a Markdown health report. The run coroutine takes one reading of
 * the processor ticks, waits, then takes the second reading and all other figures off the main
 * thread. There collect grades the figures into checks, heaviestApps sums memory by program, and
 * report joins the verdict, machine line, checks and list into text. The grading functions work on
 * the values handed to them and read nothing themselves, so fixed figures give fixed results. A
 * figure that cannot be read drops its line or gets a neutral grade instead of failing the report.
 */
#include "code/SystemDiagnostics.h"

#include "core/Async.h"
#include "core/Numbers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace SystemDiagnostics {

namespace {
constexpr double gigabyte = 1024.0 * 1024.0 * 1024.0;
constexpr double megabyte = 1024.0 * 1024.0;
// Swap use up to and including 256 MB is left out of the memory text. This affects the wording
// only; the grade uses its own limit.
constexpr quint64 swapShown = 256ull * 1024 * 1024;

// To the nearest whole number, halves away from zero; none when it does not fit.
template <typename T = qint64>
std::optional<T> rounded(double value)
{
    return numbers::integerFrom<T>(std::round(value));
}

QString wholeGigabytes(quint64 bytes)
{
    // Decimals are rounded, not cut off: 15.6 GB shows as "16 GB".
    return QString::asprintf("%.0f GB", double(bytes) / gigabyte);
}

QString plural(qint64 count, const QString &word)
{
    // Every count but 1 takes the "s", so a fresh start reads "0 hours".
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : u"s"_s);
}

QString mark(Level level)
{
    switch (level) {
    case Level::Ok:
        return u"✅"_s;
    case Level::Note:
        return u"ℹ️"_s;
    case Level::Warning:
        return u"⚠️"_s;
    case Level::Problem:
        return u"❌"_s;
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new level has no mark.
    return {};
}

// The worst level picks the sentence, while the count takes in warnings and problems together: one
// of each gives "2 problems found". Notes neither count nor change the healthy verdict.
QString verdict(const QList<Check> &checks)
{
    Level worst = Level::Ok;
    qsizetype serious = 0;
    for (const Check &check : checks) {
        // Relies on the enumerators being declared from mild to severe; reordering them would
        // change the verdict.
        worst = std::max(worst, check.level);
        if (check.level >= Level::Warning)
            ++serious;
    }
    if (worst == Level::Warning) {
        return u"**Your computer is mostly fine, but "_s
            + (serious == 1 ? u"one thing needs"_s : QString::number(serious) + u" things need"_s) + u" a look.**"_s;
    }
    if (worst == Level::Problem) {
        return u"**Your computer needs attention: "_s
            + (serious == 1 ? u"one problem"_s : QString::number(serious) + u" problems"_s) + u" found.**"_s;
    }
    return u"**Your computer looks healthy.**"_s;
}
} // namespace

QString gigabytes(quint64 bytes, int digits)
{
    const double value = double(bytes);
    // Zero digits keeps small amounts in GB. Because MB are rounded, one byte less than 1 GB shows
    // as "1024 MB".
    if (value < gigabyte && digits > 0)
        return QString::number(rounded(value / megabyte).value_or(0)) + u" MB"_s;
    return QString::asprintf("%.*f GB", std::max(digits, 0), value / gigabyte);
}

// Returns only 1, 2 or 4, the values memoryCheck tests for. Full stalls are tested before partial
// ones because the kernel's "full" share is the graver case and "some" includes it: some 25 with
// full 3 gives 2, while some 25 with full 12 gives 4.
int pressureLevel(const std::optional<SystemStats::MemoryPressure> &pressure)
{
    // Share of the last 10 seconds in which tasks stalled waiting for memory.
    constexpr double stalled = 10.0;
    if (!pressure)
        return 1;
    if (pressure->full >= stalled)
        return 4;
    if (pressure->some >= stalled)
        return 2;
    return 1;
}

Check memoryCheck(const MemoryFigures &figures)
{
    // Capped so that the share cannot pass 100%; a total of 0 shows 0% instead of dividing by
    // zero.
    const quint64 used = std::min(figures.used, figures.total);
    const qint64 percent = figures.total ? rounded(double(used) / double(figures.total) * 100).value_or(0) : 0;
    QString detail = gigabytes(used, 1) + u" of "_s + wholeGigabytes(figures.total) + u" in use ("_s
        + QString::number(percent) + u"%)"_s;
    if (figures.swapUsed > swapShown)
        detail += u", "_s + gigabytes(figures.swapUsed, 1) + u" moved out to the disk (swap)"_s;
    detail += u"."_s;
    if (figures.ownFootprint)
        detail += u" Vantry itself uses "_s + gigabytes(*figures.ownFootprint, 1) + u"."_s;

    Check check{u"Memory"_s, Level::Ok, detail, std::nullopt};
    // Pressure and swap set the grade; the percentage in use does not. Level 4 is tested first so
    // that heavy swapping cannot soften it to a warning. With 16 GB of memory, 5 GB of swap is a
    // warning even at pressure 1, because it exceeds a quarter of the total (4 GB).
    if (figures.pressure == 4) {
        check.level = Level::Problem;
        check.advice = u"Your computer has run out of memory, so apps will stutter or freeze. Quit the apps and "
                       u"browser tabs you are not using (the list below shows the biggest)."_s;
    } else if (figures.pressure == 2 || double(figures.swapUsed) > double(figures.total) / 4) {
        check.level = Level::Warning;
        check.advice = u"Memory is getting tight and Linux is leaning on the disk to cope, which slows things "
                       u"down. Closing a few apps or tabs will help."_s;
    } else {
        check.detail += u" Plenty to spare."_s;
    }
    return check;
}

std::optional<int> busyPercent(const SystemStats::CpuTicks &first, const SystemStats::CpuTicks &second)
{
    // The counters add up over time, so usage is the difference between two readings: busy 100 to
    // 130 while total goes 1000 to 1100 gives 30%. Readings that stand still or run backwards are
    // refused here, since the unsigned subtraction would wrap or the division would be by zero.
    if (second.total <= first.total || second.busy < first.busy)
        return std::nullopt;
    return rounded<int>(double(second.busy - first.busy) / double(second.total - first.total) * 100);
}

Check cpuCheck(int busy, std::optional<double> fiveMinuteLoad, int processors)
{
    QString detail = QString::number(busy) + u"% busy right now"_s;
    bool flatOut = busy >= 90;
    if (fiveMinuteLoad && processors > 0) {
        // Load is spread over the processors and capped for display: a load of 6 on 8 processors
        // reads 75%, and a load of 10 reads 100%.
        const double average = std::min(*fiveMinuteLoad / processors * 100, 100.0);
        detail += u", "_s + QString::asprintf("%.0f", average) + u"% on average over the last 5 minutes"_s;
        // Uses the uncapped load, so a load above 12 on 8 processors warns even if the short
        // sample was quiet.
        flatOut = flatOut || *fiveMinuteLoad > 1.5 * processors;
    }
    detail += u"."_s;
    Check check{u"Processor"_s, Level::Ok, detail, std::nullopt};
    if (flatOut) {
        check.level = Level::Warning;
        // From 50 to 89% busy without a high load, the line carries no remark at all.
        check.advice = u"Something is keeping the processor flat out, which drains the battery and makes the "
                       u"computer hot and slow. System Monitor → Processes shows what."_s;
    } else if (busy < 50) {
        check.detail += u" Mostly resting."_s;
    }
    return check;
}

std::optional<Check> diskCheck(quint64 free, quint64 total)
{
    // Guards the division below; the caller then leaves the storage line out.
    if (total == 0)
        return std::nullopt;
    const double fraction = double(free) / double(total);
    const double freeGB = double(free) / gigabyte;
    Check check{u"Storage"_s, Level::Ok,
                gigabytes(free, 1) + u" free of "_s + wholeGigabytes(total) + u" ("_s
                    + QString::number(rounded(fraction * 100).value_or(0)) + u"%)."_s,
                std::nullopt};
    // Either limit is enough, which covers both small and large disks: 80 GB free of 2048 GB is a
    // problem because it is under 5%, and 20 GB free of 100 GB is a warning because it is under 25
    // GB. The stricter pair must come first, since whatever meets it would also meet the warning
    // limits.
    if (freeGB < 10 || fraction < 0.05) {
        check.level = Level::Problem;
        check.advice = u"The disk is nearly full. Linux needs free space to run smoothly and to install updates. "
                       u"Empty the Trash and look in Disk Usage Analyzer."_s;
    } else if (freeGB < 25 || fraction < 0.12) {
        check.level = Level::Warning;
        check.advice = u"Getting low. Clearing old downloads and videos will keep the computer fast."_s;
    }
    return check;
}

Check thermalCheck(std::optional<SystemStats::ThermalState> state)
{
    const QString title = u"Temperature"_s;
    // An unreadable temperature is a Note, so it shows in the list without affecting the verdict.
    if (!state)
        return {title, Level::Note, u"Could not be read."_s, std::nullopt};
    switch (*state) {
    case SystemStats::ThermalState::Nominal:
        return {title, Level::Ok, u"Normal."_s, std::nullopt};
    case SystemStats::ThermalState::Fair:
        return {title, Level::Ok, u"Warm, which is normal under load."_s, std::nullopt};
    case SystemStats::ThermalState::Serious:
        return {title, Level::Warning, u"Hot. Linux is slowing the computer down to cool it."_s,
                u"Give it air (not on a bed or lap), and quit anything heavy you do not need."_s};
    case SystemStats::ThermalState::Critical:
        return {title, Level::Problem, u"Very hot. The computer is being slowed down hard to protect itself."_s,
                u"Quit heavy apps now and let it cool. If it happens often with little running, have the fans "
                u"checked."_s};
    }
    // Covers a value outside the enum, answered like an unreadable state.
    return {title, Level::Note, u"Could not be read."_s, std::nullopt};
}

std::optional<int> capacityPercent(const SystemStats::Battery &battery)
{
    if (!battery.fullCapacity || !battery.designCapacity)
        return std::nullopt;
    // Answered before the division, which has no usable result for a design capacity of 0.
    if (*battery.designCapacity == 0)
        return 0;
    // A ratio too large to be a number here is as unreadable as a missing figure.
    const std::optional<qint64> percent =
        rounded(double(*battery.fullCapacity) / double(*battery.designCapacity) * 100);
    if (!percent)
        return std::nullopt;
    // A battery can hold more than its design figure, so 52 of 50 reads 100, not 104. Capping
    // before the cast also keeps a huge ratio from overflowing int.
    return int(std::min<qint64>(*percent, 100));
}

// The detail lists the known facts, but at most one piece of advice is given, from the first match
// in this order: the kernel's condition, wear, then low charge. A worn battery at 5% therefore
// gets the wear advice only.
Check batteryCheck(const BatteryFigures &figures)
{
    const SystemStats::Battery &battery = figures.battery;
    const int charge = battery.capacityPercent;
    QString detail = QString::number(charge) + u"% charge"_s;
    if (battery.status == u"Charging")
        detail += u", charging"_s;
    else if (figures.onMains)
        detail += u", plugged in"_s;
    else
        detail += u", on battery"_s;
    const std::optional<int> holds = capacityPercent(battery);
    if (battery.cycles)
        detail += u", "_s + QString::number(*battery.cycles) + u" charge cycles"_s;
    if (holds)
        detail += u", holds "_s + QString::number(*holds) + u"% of what it did when new"_s;
    if (figures.lowPowerMode)
        detail += u", Low Power Mode on"_s;
    detail += u"."_s;

    Check check{u"Battery"_s, Level::Ok, detail, std::nullopt};
    // The kernel reports "Good" (or "Unknown") until something is wrong.
    const QString condition = battery.health.value_or(QString());
    // A missing health value became an empty string above and counts as no complaint.
    if (!condition.isEmpty() && condition != u"Good" && condition != u"Unknown") {
        check.level = Level::Warning;
        check.advice = u"Linux says “"_s + condition
            + u"”. The battery is wearing out; the maker or an authorised shop can replace it."_s;
    } else if (holds && *holds < 80) {
        check.level = Level::Warning;
        check.advice = u"The battery has worn down and will not last as long as it used to. That is normal with "
                       u"age; it can be replaced."_s;
    } else if (!(charge > 10 || figures.onMains)) {
        // Holds when the charge is 10% or less and the computer is not on mains power.
        check.level = Level::Warning;
        check.advice = u"Nearly flat — plug in soon."_s;
    }
    return check;
}

std::optional<Check> uptimeCheck(double seconds)
{
    const std::optional<qint64> wholeDays = numbers::integerFrom<qint64>(seconds / 86400);
    const std::optional<qint64> wholeHours = numbers::integerFrom<qint64>(seconds / 3600);
    // Either conversion failing drops the line, so the values below can be used without further
    // checks.
    if (!wholeDays || !wholeHours)
        return std::nullopt;
    const qint64 days = *wholeDays;
    const qint64 hours = *wholeHours;
    if (days < 1)
        return Check{u"Last restart"_s, Level::Ok, plural(hours, u"hour"_s) + u" ago."_s, std::nullopt};
    Check check{u"Last restart"_s, Level::Ok, plural(days, u"day"_s) + u" ago."_s, std::nullopt};
    // The limit is inclusive: 1,209,600 seconds is exactly 14 days and brings the advice. A Note
    // leaves the verdict healthy.
    if (days >= 14) {
        check.level = Level::Note;
        check.advice = u"Restarting now and then clears out leftovers and finishes installing updates."_s;
    }
    return check;
}

// The result is both the displayed name and the key by which heaviestApps groups processes, so
// processes given the same text here are added together. The executable's file name is preferred;
// the short name serves when there is no path or the path ends without a file name.
std::optional<QString> appName(const SystemStats::Process &process)
{
    if (!process.executable.isEmpty()) {
        // The web content processes of WebKitGTK serve whichever app shows the page.
        const QString file = QFileInfo(process.executable).fileName();
        if (process.executable.contains(u"/webkit2gtk-") || process.executable.contains(u"/webkitgtk-")
            || file.startsWith(u"WebKitWebProcess"))
            return u"Web pages (GNOME Web and other apps)"_s;
        if (!file.isEmpty())
            return file;
    }
    if (!process.shortName.isEmpty())
        return process.shortName;
    return std::nullopt;
}

QList<AppMemory> heaviestApps(const QList<SystemStats::Process> &processes)
{
    if (processes.size() < 10)
        return {};
    QList<AppMemory> totals;
    // Maps each name to its position in totals. Positions stay valid because the loop only
    // appends; they no longer match after the sort.
    QHash<QString, qsizetype> index;
    for (const SystemStats::Process &process : processes) {
        const std::optional<QString> name = appName(process);
        if (!name)
            continue;
        const auto found = index.constFind(*name);
        if (found == index.constEnd()) {
            index.insert(*name, totals.size());
            totals.append({*name, process.bytes});
        } else {
            // Two processes of one program with 300 MB and 200 MB become a single entry of 500 MB.
            totals[*found].bytes += process.bytes;
        }
    }
    // Must follow the summing, as many small processes can together outweigh one large one. Being
    // stable, it keeps programs with equal totals in the order they were first met.
    std::stable_sort(totals.begin(), totals.end(),
                     [](const AppMemory &a, const AppMemory &b) { return a.bytes > b.bytes; });
    if (totals.size() > 5)
        totals.resize(5);
    return totals;
}

QString machineLine(const SystemStats &stats)
{
    QStringList parts;
    if (const auto processor = stats.processorName())
        parts.append(*processor);
    if (const auto system = stats.systemName())
        parts.append(*system);
    if (const auto memory = stats.memory())
        parts.append(wholeGigabytes(memory->total) + u" memory"_s);
    if (const int cores = stats.onlineProcessors(); cores > 0)
        parts.append(QString::number(cores) + u" cores"_s);
    // Joining at the end leaves no stray separator when a part is unknown; with none known the
    // line is empty.
    return parts.join(u" · "_s);
}

QString report(const QList<Check> &checks, const QList<AppMemory> &heaviest, const QString &machine)
{
    // The empty strings become blank lines, which Markdown needs to keep the verdict, the machine
    // line and the list as separate blocks.
    QStringList lines{verdict(checks), QString(), machine, QString()};
    for (const Check &check : checks) {
        lines.append(u"- "_s + mark(check.level) + u" **"_s + check.title + u"** — "_s + check.detail);
        // The two-space indent makes the advice part of the list item above it.
        if (check.advice)
            lines.append(u"  "_s + *check.advice);
    }
    // Without entries the heading is left out too, as when too few processes could be read.
    if (!heaviest.isEmpty()) {
        lines.append({QString(), u"**Using the most memory right now**"_s, QString()});
        for (const AppMemory &app : heaviest)
            lines.append(u"- "_s + app.name + u" — "_s + gigabytes(app.bytes, 1));
    }
    lines.append({QString(), u"_Checked on this computer only. Nothing was sent anywhere, and it cost no tokens._"_s});
    return lines.join(u'\n');
}

// The order of the appends is the order of the report. Memory, storage, battery and uptime lines
// disappear when their figures are missing, whereas temperature always gets one.
QList<Check> collect(const SystemStats &stats, const QString &home, const std::optional<Check> &processor)
{
    QList<Check> checks;
    if (const auto memory = stats.memory()) {
        MemoryFigures figures;
        figures.total = memory->total;
        // The figures are unsigned, so available memory above the total would wrap to an enormous
        // use; the cap makes it 0. With 16 GB in total and 4 GB available, 12 GB counts as used.
        // Swap is treated the same way on the next line.
        figures.used = memory->total - std::min(memory->available, memory->total);
        figures.swapUsed = memory->swapTotal - std::min(memory->swapFree, memory->swapTotal);
        figures.pressure = pressureLevel(stats.memoryPressure());
        figures.ownFootprint = stats.processMemory(int(QCoreApplication::applicationPid()));
        checks.append(memoryCheck(figures));
    }
    if (processor)
        checks.append(*processor);
    if (const auto disk = SystemStats::disk(home)) {
        // diskCheck can still answer none, for a file system that reports a total of 0.
        if (auto check = diskCheck(disk->available, disk->total))
            checks.append(*check);
    }
    checks.append(thermalCheck(stats.thermalState()));
    if (auto battery = stats.battery())
        checks.append(batteryCheck({std::move(*battery), stats.onMains(), stats.powerSaver()}));
    if (const auto uptime = stats.uptimeSeconds()) {
        if (auto check = uptimeCheck(*uptime))
            checks.append(*check);
    }
    return checks;
}

// Parameters are taken by value because the coroutine outlives the call that starts it; references
// could dangle after the first suspension.
QCoro::Task<QString> run(SystemStats stats, QString home, std::chrono::milliseconds sample)
{
    // Captures its own copy of stats, so the work on the other thread does not depend on this
    // frame's variables.
    auto readTicks = [stats] { return stats.cpuTicks(); };
    auto firstReading = runOffMainThread(readTicks);
    const std::optional<SystemStats::CpuTicks> first = co_await std::move(firstReading);
    // Without a first reading there is nothing to compare, so the wait is skipped and the report
    // comes without a processor line.
    if (first) {
        // The timer frees the GUI thread for the length of the sample.
        auto waiting = sleepFor(sample, CancellationToken());
        co_await std::move(waiting);
    }
    auto readRest = [stats, home, first] {
        std::optional<Check> processor;
        // Taken before the other figures, so that the slower reads below do not stretch the
        // sampled interval.
        const std::optional<SystemStats::CpuTicks> second = first ? stats.cpuTicks() : std::nullopt;
        if (const auto busy = second ? busyPercent(*first, *second) : std::nullopt) {
            const auto loads = stats.loadAverages();
            // Missing load averages still leave a check based on the sample alone.
            processor = cpuCheck(*busy, loads ? std::optional(loads->five) : std::nullopt, stats.onlineProcessors());
        }
        return report(collect(stats, home, processor), heaviestApps(stats.processes()), machineLine(stats));
    };
    auto reading = runOffMainThread(std::move(readRest));
    co_return co_await std::move(reading);
}

QCoro::Task<QString> run()
{
    // Not a coroutine itself: it hands back the other overload's task, which holds its own copies
    // of these temporaries.
    return run(SystemStats(), QDir::homePath(), std::chrono::seconds(1));
}

} // namespace SystemDiagnostics
