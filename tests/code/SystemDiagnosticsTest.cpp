/*
 * Checks how SystemDiagnostics grades a computer and words the result. Most tests hand figures
 * straight to one grading function, such as diskCheck or memoryCheck, and compare level, detail
 * and advice. Others build a SystemTree of fake proc and sys files, read it through SystemStats
 * and let collect put the checks together, with the processor check passed in ready-made. The last
 * test calls run on the real machine, where only the parts that don't depend on its figures can be
 * compared.
 */
#include "code/SystemDiagnostics.h"

#include "support/Await.h"
#include "support/SystemTree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;
using namespace SystemDiagnostics;

namespace {
// The ull suffix keeps the products in 64 bits; 500 * GiB would not fit into 32.
constexpr quint64 GiB = 1024ull * 1024 * 1024;
constexpr quint64 MiB = 1024ull * 1024;

// Only level and title can be chosen here, since the verdict tests look at nothing else.
Check checkAt(Level level, const QString &title = u"Memory"_s)
{
    return {title, level, u"Fine."_s, std::nullopt};
}

// The verdict is the report's first line, which section cuts out as field 0.
QString verdictOf(const QList<Check> &checks)
{
    return report(checks, {}, u"machine"_s).section(u'\n', 0, 0);
}
} // namespace

TEST(SystemDiagnostics, GigabytesInMegabytesBelowOne)
{
    EXPECT_EQ(gigabytes(812 * MiB, 1), u"812 MB"_s);
    EXPECT_EQ(gigabytes(812 * MiB + MiB / 2, 1), u"813 MB"_s); // halves away from zero
    // Without decimals the value stays in gigabytes even below one: 812 / 1024 is about 0.79 and
    // rounds to 1.
    EXPECT_EQ(gigabytes(812 * MiB, 0), u"1 GB"_s);
    EXPECT_EQ(gigabytes(3 * GiB / 2, 1), u"1.5 GB"_s);
    EXPECT_EQ(gigabytes(0, 1), u"0 MB"_s);
}

TEST(SystemDiagnostics, VerdictCountsWarningsAndProblems)
{
    struct Row {
        const char *name;
        QList<Check> checks;
        QString verdict;
    };
    // Notes never count. Warnings are counted as things to look at until there is a problem; from
    // then on both go into one number, so one warning and one problem read as 2 problems. One is
    // written as a word, larger numbers as digits.
    const Row rows[] = {
        {"no checks", {}, u"**Your computer looks healthy.**"_s},
        {"a note alone", {checkAt(Level::Ok), checkAt(Level::Note)}, u"**Your computer looks healthy.**"_s},
        {"one warning", {checkAt(Level::Ok), checkAt(Level::Warning)},
         u"**Your computer is mostly fine, but one thing needs a look.**"_s},
        {"two warnings", {checkAt(Level::Warning), checkAt(Level::Warning)},
         u"**Your computer is mostly fine, but 2 things need a look.**"_s},
        {"one problem", {checkAt(Level::Problem), checkAt(Level::Note)},
         u"**Your computer needs attention: one problem found.**"_s},
        {"a warning and a problem", {checkAt(Level::Warning), checkAt(Level::Problem)},
         u"**Your computer needs attention: 2 problems found.**"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(verdictOf(row.checks), row.verdict);
    }
}

TEST(SystemDiagnostics, ReportLaysOutChecksAdviceAndMemoryList)
{
    // Storage and Processor make the 2 problems of the verdict, while the uptime note is not
    // counted. The checks keep the order they are given in, and advice goes on an indented line of
    // its own, left out when there is none.
    const QList<Check> checks{
        {u"Storage"_s, Level::Problem, u"8.0 GB free of 500 GB (2%)."_s, u"Free some space."_s},
        *uptimeCheck(20 * 86400.0),
        {u"Temperature"_s, Level::Ok, u"Normal."_s, std::nullopt},
        {u"Processor"_s, Level::Warning, u"95% busy right now."_s, std::nullopt},
    };
    const QString text = report(checks, {{u"firefox"_s, 3 * GiB / 2}, {u"code"_s, 700 * MiB}}, u"CPU · 8 cores"_s);
    EXPECT_EQ(text, u"**Your computer needs attention: 2 problems found.**\n"
                    u"\n"
                    u"CPU · 8 cores\n"
                    u"\n"
                    u"- ❌ **Storage** — 8.0 GB free of 500 GB (2%).\n"
                    u"  Free some space.\n"
                    u"- ℹ️ **Last restart** — 20 days ago.\n"
                    u"  Restarting now and then clears out leftovers and finishes installing updates.\n"
                    u"- ✅ **Temperature** — Normal.\n"
                    u"- ⚠️ **Processor** — 95% busy right now.\n"
                    u"\n"
                    u"**Using the most memory right now**\n"
                    u"\n"
                    u"- firefox — 1.5 GB\n"
                    u"- code — 700 MB\n"
                    u"\n"
                    u"_Checked on this computer only. Nothing was sent anywhere, and it cost no tokens._"_s);

    // With no programs to list, the heading of the memory list goes too.
    const QString bare = report({}, {}, u"m"_s);
    EXPECT_FALSE(bare.contains(u"Using the most memory"_s));
}

TEST(SystemDiagnostics, StorageGrades)
{
    struct Row {
        quint64 free, total;
        Level level;
        QString detail;
    };
    // Percentages are rounded: 8 of 500 is 1.6 and shows as 2%. The share alone doesn't decide the
    // level, since 20% free is a warning with 20 GB left but fine with 100 GB left.
    const Row rows[] = {
        {8 * GiB, 500 * GiB, Level::Problem, u"8.0 GB free of 500 GB (2%)."_s},
        {30 * GiB, 1000 * GiB, Level::Problem, u"30.0 GB free of 1000 GB (3%)."_s},
        {20 * GiB, 100 * GiB, Level::Warning, u"20.0 GB free of 100 GB (20%)."_s},
        {100 * GiB, 500 * GiB, Level::Ok, u"100.0 GB free of 500 GB (20%)."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.detail.toStdString());
        const auto check = diskCheck(row.free, row.total);
        // The lines below dereference the optional, so the test has to stop here if it is empty.
        ASSERT_TRUE(check);
        EXPECT_EQ(check->level, row.level);
        EXPECT_EQ(check->detail, row.detail);
        EXPECT_EQ(check->advice.has_value(), row.level != Level::Ok);
    }
    // A total of zero has no share to work out, so there is no check at all.
    EXPECT_FALSE(diskCheck(0, 0));
}

TEST(SystemDiagnostics, UptimeInHoursThenDays)
{
    struct Row {
        double seconds;
        QString detail;
        Level level;
    };
    // Times are cut down, not rounded: 90 minutes is 1 hour, 36 hours is 1 day and 13.9 days is
    // 13. The note with its advice starts at 14 full days.
    const Row rows[] = {
        {50 * 60.0, u"0 hours ago."_s, Level::Ok},
        {90 * 60.0, u"1 hour ago."_s, Level::Ok},
        {36 * 3600.0, u"1 day ago."_s, Level::Ok},
        {13.9 * 86400, u"13 days ago."_s, Level::Ok},
        {14 * 86400.0, u"14 days ago."_s, Level::Note},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.detail.toStdString());
        // A missing check becomes an empty one, whose title then fails the comparison, instead of
        // an empty optional being read.
        const Check check = uptimeCheck(row.seconds).value_or(Check{});
        EXPECT_EQ(check.title, u"Last restart"_s);
        EXPECT_EQ(check.detail, row.detail);
        EXPECT_EQ(check.level, row.level);
        EXPECT_EQ(check.advice.has_value(), row.level == Level::Note);
    }
}

TEST(SystemDiagnostics, ProcessorGrades)
{
    // The second argument is a load, shared out over the processors: 0.5 / 8 is 6.25%, shown as
    // 6%. The warning therefore comes from the 95% alone.
    const Check flatOut = cpuCheck(95, 0.5, 8);
    EXPECT_EQ(flatOut.level, Level::Warning);
    EXPECT_EQ(flatOut.detail, u"95% busy right now, 6% on average over the last 5 minutes."_s);
    EXPECT_TRUE(flatOut.advice->endsWith(u"System Monitor → Processes shows what."_s));

    const Check resting = cpuCheck(40, 2.0, 8);
    EXPECT_EQ(resting.level, Level::Ok);
    EXPECT_EQ(resting.detail, u"40% busy right now, 25% on average over the last 5 minutes. Mostly resting."_s);

    // 13 / 8 would be 162.5%. The warning comes from the load this time, as 13 is above 1.5 × 8 =
    // 12.
    const Check loaded = cpuCheck(60, 13.0, 8); // above 1.5 × processors; shown capped at 100 %
    EXPECT_EQ(loaded.level, Level::Warning);
    EXPECT_EQ(loaded.detail, u"60% busy right now, 100% on average over the last 5 minutes."_s);

    // Without a load figure the part about the average is dropped.
    EXPECT_EQ(cpuCheck(70, std::nullopt, 8).detail, u"70% busy right now."_s);
    // Each pair holds a busy and a total counter. The result is the busy share of what was added
    // between two samples: 50 of 100. Two equal samples have nothing to divide by and give no
    // value.
    EXPECT_EQ(busyPercent({100, 1000}, {150, 1100}), 50);
    EXPECT_FALSE(busyPercent({100, 1000}, {100, 1000}));
}

TEST(SystemDiagnostics, MemoryGrades)
{
    // One set of figures is changed step by step through this test, so each check builds on the
    // values set before it. Here 12 of 16 is 75%, and the 5 GB of swap brings the warning.
    MemoryFigures figures;
    figures.total = 16 * GiB;
    figures.used = 12 * GiB;
    figures.swapUsed = 5 * GiB;
    const Check swapping = memoryCheck(figures);
    EXPECT_EQ(swapping.level, Level::Warning);
    EXPECT_EQ(swapping.detail, u"12.0 GB of 16 GB in use (75%), 5.0 GB moved out to the disk (swap)."_s);

    // The same memory use with 3 GB of swap is fine, so the limit lies between the two. The
    // sentence about the program's own use appears once its footprint is set.
    figures.swapUsed = 3 * GiB;
    figures.ownFootprint = 300 * MiB;
    const Check fine = memoryCheck(figures);
    EXPECT_EQ(fine.level, Level::Ok);
    EXPECT_EQ(fine.detail, u"12.0 GB of 16 GB in use (75%), 3.0 GB moved out to the disk (swap). Vantry itself uses "
                           u"300 MB. Plenty to spare."_s);

    // Swap is cleared so that pressure alone decides the next two levels. They differ in the
    // second figure only: 15 gives a problem, 1 a warning.
    figures.swapUsed = 0;
    figures.pressure = pressureLevel(SystemStats::MemoryPressure{25, 15});
    EXPECT_EQ(memoryCheck(figures).level, Level::Problem);
    figures.pressure = pressureLevel(SystemStats::MemoryPressure{25, 1});
    EXPECT_EQ(memoryCheck(figures).level, Level::Warning);
    EXPECT_EQ(pressureLevel(std::nullopt), 1);

    // Tests the division by a total of zero: the share becomes 0%. The amount in use reads 0 MB
    // too, although used still holds 12 GiB.
    figures.total = 0;
    EXPECT_TRUE(memoryCheck(figures).detail.startsWith(u"0 MB of 0 GB in use (0%)."_s));
}

TEST(SystemDiagnostics, BatteryGrades)
{
    BatteryFigures worn;
    // This field is the charge shown in the text, not the wear. The wear comes from the function
    // capacityPercent: 3800 / 5000 is 76%, and that is what brings the warning here.
    worn.battery.capacityPercent = 64;
    worn.battery.status = u"Discharging"_s;
    worn.battery.designCapacity = 5000;
    worn.battery.fullCapacity = 3800;
    worn.battery.cycles = 410;
    const Check wornCheck = batteryCheck(worn);
    EXPECT_EQ(wornCheck.level, Level::Warning);
    EXPECT_EQ(wornCheck.detail,
              u"64% charge, on battery, 410 charge cycles, holds 76% of what it did when new."_s);
    EXPECT_EQ(wornCheck.advice, u"The battery has worn down and will not last as long as it used to. That is normal "
                                u"with age; it can be replaced."_s);

    BatteryFigures flat;
    // Cycles and capacities are left unset, so the detail says nothing about them.
    flat.battery.capacityPercent = 8;
    flat.battery.status = u"Discharging"_s;
    flat.lowPowerMode = true;
    EXPECT_EQ(batteryCheck(flat).detail, u"8% charge, on battery, Low Power Mode on."_s);
    EXPECT_EQ(batteryCheck(flat).advice, u"Nearly flat — plug in soon."_s);
    // Being plugged in outweighs the status, which still says Discharging: the text changes and
    // the low charge no longer raises the level.
    flat.onMains = true;
    EXPECT_EQ(batteryCheck(flat).level, Level::Ok);
    EXPECT_EQ(batteryCheck(flat).detail, u"8% charge, plugged in, Low Power Mode on."_s);
    flat.battery.status = u"Charging"_s;
    // A health word other than Good is quoted in the advice and not in the detail. Setting it to
    // Good brings the level back to Ok.
    flat.battery.health = u"Overheat"_s;
    EXPECT_EQ(batteryCheck(flat).detail, u"8% charge, charging, Low Power Mode on."_s);
    EXPECT_EQ(batteryCheck(flat).advice,
              u"Linux says “Overheat”. The battery is wearing out; the maker or an authorised shop can replace it."_s);
    flat.battery.health = u"Good"_s;
    EXPECT_EQ(batteryCheck(flat).level, Level::Ok);

    // A design capacity of zero gives 0 and not a division by zero. 6000 of 5000 would be 120% and
    // is capped at 100.
    SystemStats::Battery noDesign;
    noDesign.fullCapacity = 10;
    noDesign.designCapacity = 0;
    EXPECT_EQ(capacityPercent(noDesign), 0);
    noDesign.fullCapacity = 6000;
    noDesign.designCapacity = 5000;
    EXPECT_EQ(capacityPercent(noDesign), 100);
}

TEST(SystemDiagnostics, HeaviestAppsAddUpByProgram)
{
    QList<SystemStats::Process> processes;
    // The id is taken from the list size before the entry is added, so ids run from 1 without
    // repeats.
    auto add = [&processes](const QString &exe, quint64 mb, const QString &comm = {}) {
        processes.append({int(processes.size() + 1), exe, comm, mb * MiB});
    };
    // Processes with the same program name are added up: 900 + 600 = 1500.
    add(u"/usr/lib/firefox-esr/firefox-esr"_s, 900);
    add(u"/usr/lib/firefox-esr/firefox-esr"_s, 600);
    // Two web helpers with different names and folders end up in one entry: 400 + 300 = 700.
    add(u"/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess"_s, 400);
    add(u"/usr/libexec/webkit2gtk-4.0/WebKitNetworkProcess"_s, 300);
    add(u"/usr/bin/gnome-shell"_s, 1000);
    // Without an executable path the second name is what identifies the process. The sum is 50 +
    // 45 = 95, less than the smallest entry expected below, so it isn't listed.
    add({}, 50, u"pipewire"_s);
    add({}, 45, u"pipewire"_s);
    add(u"/usr/bin/Xwayland"_s, 120);
    // chopped(10) removes " (deleted)" before the entry is added, so the function gets the plain
    // path.
    add(u"/usr/bin/code (deleted)"_s.chopped(10), 200);
    add({}, 500); // neither executable nor name: read, but nobody's
    add(u"/usr/bin/bash"_s, 5);

    const QList<AppMemory> heaviest = heaviestApps(processes);
    const QList<AppMemory> expected{{u"firefox-esr"_s, 1500 * MiB},
                                    {u"gnome-shell"_s, 1000 * MiB},
                                    {u"Web pages (GNOME Web and other apps)"_s, 700 * MiB},
                                    {u"code"_s, 200 * MiB},
                                    {u"Xwayland"_s, 120 * MiB}};
    EXPECT_EQ(heaviest, expected);

    // Drops the last two of eleven processes, neither of which was in the expected list. The
    // result is empty all the same, so it depends on how many processes could be read, not just on
    // their sizes.
    processes.resize(9);
    EXPECT_TRUE(heaviestApps(processes).isEmpty());
}

TEST(SystemDiagnostics, CollectsTheChecksOfAFixtureMachine)
{
    SystemTree tree;
    // 16777216 kB is 16 GiB and half of it is available, which gives the 50% below. With no swap
    // in use the text doesn't mention it.
    tree.write(u"proc/meminfo"_s, "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
    // 1209600 seconds is exactly 14 days, the point where the uptime check turns into a note.
    tree.write(u"proc/uptime"_s, "1209600.00 1.00\n");
    // Linux gives these temperatures in thousandths of a degree. 97 degrees is above the passive
    // trip point of 95, where the system slows down to cool off.
    tree.write(u"sys/class/thermal/thermal_zone0/temp"_s, "97000\n");
    tree.write(u"sys/class/thermal/thermal_zone0/trip_point_0_type"_s, "passive\n");
    tree.write(u"sys/class/thermal/thermal_zone0/trip_point_0_temp"_s, "95000\n");
    tree.writeBattery(76, "Discharging", 5000, 3800);
    const SystemStats stats(tree.roots());

    const QList<Check> checks = collect(stats, tree.path(), cpuCheck(12, std::nullopt, 0));
    QStringList titles;
    for (const Check &check : checks)
        titles.append(check.title);
    // The order is fixed, and the indices used below rely on it.
    EXPECT_EQ(titles, (QStringList{u"Memory"_s, u"Processor"_s, u"Storage"_s, u"Temperature"_s, u"Battery"_s,
                                   u"Last restart"_s}));
    EXPECT_EQ(checks[0].detail, u"8.0 GB of 16 GB in use (50%). Plenty to spare."_s);
    EXPECT_EQ(checks[3].detail, u"Hot. Linux is slowing the computer down to cool it."_s);
    EXPECT_EQ(checks[3].level, Level::Warning);
    EXPECT_EQ(checks[4].detail, u"76% charge, on battery, holds 76% of what it did when new."_s);
    EXPECT_EQ(checks[5].level, Level::Note);

    // A machine without a battery and without readable zones.
    SystemTree desktop;
    // Without a meminfo file there is no memory check, and without a processor check passed in
    // there is none either. The mains adapter isn't taken for a battery. Temperature differs: it
    // stays in the list as a note that it could not be read.
    desktop.write(u"proc/uptime"_s, "3000.00 1.00\n");
    desktop.write(u"sys/class/power_supply/AC/type"_s, "Mains\n");
    const QList<Check> few = collect(SystemStats(desktop.roots()), desktop.path(), std::nullopt);
    // The lines below index into the list, so a shorter one has to end the test here.
    ASSERT_EQ(few.size(), 3);
    EXPECT_EQ(few[0].title, u"Storage"_s);
    EXPECT_EQ(few[1].title, u"Temperature"_s);
    EXPECT_EQ(few[1].detail, u"Could not be read."_s);
    EXPECT_EQ(few[1].level, Level::Note);
    EXPECT_EQ(few[2].detail, u"0 hours ago."_s);
}

// Figures no machine has, as a damaged or hostile file system could give them: each is read as
// unreadable, and the report goes on without it.
TEST(SystemDiagnostics, FiguresOutOfRangeAreLeftOutNotWrapped)
{
    const auto titles = [](const QList<Check> &checks) {
        QStringList found;
        for (const Check &check : checks)
            found.append(check.title);
        return found;
    };
    // 18014398509481985 is 2^54 + 1. Times 1024 that is 2^64 + 1024, which would wrap to 1024
    // bytes in 64 bits and pass for a tiny machine. The last value doesn't fit into 64 bits even
    // before it is multiplied.
    const struct {
        const char *name;
        QString file;
        QByteArray content;
        QString missingTitle;
    } rows[] = {
        {"an infinite uptime", u"proc/uptime"_s, "inf 1.00\n", u"Last restart"_s},
        {"an uptime of 1e300 seconds", u"proc/uptime"_s, "1e300 1.00\n", u"Last restart"_s},
        {"a total memory that would wrap to 1 kB", u"proc/meminfo"_s,
         "MemTotal: 18014398509481985 kB\nMemAvailable: 1 kB\n", u"Memory"_s},
        {"a total memory past 64 bits", u"proc/meminfo"_s,
         "MemTotal: 99999999999999999999 kB\nMemAvailable: 1 kB\n", u"Memory"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SystemTree tree;
        tree.write(u"proc/meminfo"_s, "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n");
        tree.write(u"proc/uptime"_s, "3000.00 1.00\n");
        // Comes after the two good files and replaces one of them, so the bad figure is the one
        // thing that differs from a readable machine.
        tree.write(row.file, row.content);
        const QStringList shown = titles(collect(SystemStats(tree.roots()), tree.path(), std::nullopt));
        EXPECT_FALSE(shown.contains(row.missingTitle)) << shown.join(u", "_s).toStdString();
        EXPECT_TRUE(shown.contains(u"Storage"_s));
    }

    // The battery is read, without the figures that do not fit.
    const struct {
        const char *name;
        QByteArray cycles;
        quint64 design;
        quint64 full;
        QString detail;
    } batteries[] = {
        {"ordinary", "410", 5000, 3800, u"76% charge, on battery, 410 charge cycles, holds 76% of what it did when new."_s},
        {"a cycle count past 32 bits", "2147483648", 5000, 3800,
         u"76% charge, on battery, holds 76% of what it did when new."_s},
        {"a capacity ratio past 64 bits", "410", 1, 9'000'000'000'000'000'000ull,
         u"76% charge, on battery, 410 charge cycles."_s},
    };
    for (const auto &row : batteries) {
        SCOPED_TRACE(row.name);
        SystemTree tree;
        tree.writeBattery(76, "Discharging", row.design, row.full);
        tree.write(u"sys/class/power_supply/BAT0/cycle_count"_s, row.cycles + "\n");
        const QList<Check> checks = collect(SystemStats(tree.roots()), tree.path(), std::nullopt);
        // Looked up by title because its place depends on which other checks could be made.
        const auto battery = std::find_if(checks.cbegin(), checks.cend(),
                                          [](const Check &check) { return check.title == u"Battery"_s; });
        ASSERT_NE(battery, checks.cend());
        EXPECT_EQ(battery->detail, row.detail);
    }
}

// Runs the real collection on the machine the test is built for, so it compares the frame of the
// report and no figures.
TEST(SystemDiagnostics, RunOnThisMachineLeavesTheEventLoopFree)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // One second has room for about 20 ticks of 50 ms. Asking for 5 leaves slack for a busy
    // machine but still fails if the sample blocks the event loop.
    timer.start(50);
    QElapsedTimer clock;
    clock.start();
    const auto result = testsupport::awaitTask(run());
    const qint64 elapsed = clock.elapsed();
    // The value is dereferenced next, so a failed run must stop the test here and show its error.
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    const QString text = *result.value;
    std::cout << "Report in " << elapsed << " ms:\n" << text.toStdString() << std::endl;
    // The one-second sample waits on a timer, so the event loop kept serving ours.
    EXPECT_GE(ticks, 5);
    // Every verdict starts with these words, whatever state the machine is in. The battery is not
    // looked for, since a desktop has none.
    EXPECT_TRUE(text.startsWith(u"**Your computer"_s));
    EXPECT_TRUE(text.contains(u"**Memory**"_s));
    EXPECT_TRUE(text.contains(u"**Processor**"_s));
    EXPECT_TRUE(text.contains(u"**Temperature**"_s));
    EXPECT_TRUE(text.endsWith(u"it cost no tokens._"_s));
}
