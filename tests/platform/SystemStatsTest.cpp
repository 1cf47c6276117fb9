/*
 * Checks how SystemStats turns the text files of proc, sys and etc into figures. Each test writes
 * sample files into a temporary tree, points the reader at its roots and compares the results with
 * numbers worked out from the samples. Files are written after the reader was built and are still
 * seen, so the readings happen at the call. Disk space is the exception, taken from the real file
 * system.
 */
#include "platform/SystemStats.h"

#include "support/SystemTree.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
constexpr quint64 KiB = 1024;

class SystemStatsTest : public ::testing::Test
{
protected:
    SystemTree tree;
    // Built from the tree's roots, so the tree has to be declared before it.
    SystemStats stats{tree.roots()};
};
} // namespace

TEST_F(SystemStatsTest, EmptyTreeReadsNothing)
{
    // A missing file gives no value instead of a zero that could pass for a reading; the processor
    // count and the process list have 0 and empty for that.
    EXPECT_FALSE(stats.memory());
    EXPECT_FALSE(stats.memoryPressure());
    EXPECT_FALSE(stats.cpuTicks());
    EXPECT_FALSE(stats.loadAverages());
    EXPECT_EQ(stats.onlineProcessors(), 0);
    EXPECT_FALSE(stats.thermalState());
    EXPECT_FALSE(stats.battery());
    EXPECT_FALSE(stats.onMains());
    EXPECT_FALSE(stats.uptimeSeconds());
    EXPECT_TRUE(stats.processes().isEmpty());
    EXPECT_FALSE(stats.processorName());
    EXPECT_FALSE(stats.systemName());
}

TEST_F(SystemStatsTest, ReadsMemoryProcessorLoadAndUptime)
{
    tree.write(u"proc/meminfo"_s, "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    4000000 kB\n"
                                  "SwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n");
    tree.write(u"proc/pressure/memory"_s, "some avg10=12.50 avg60=3.00 avg300=1.00 total=10\n"
                                          "full avg10=0.25 avg60=0.00 avg300=0.00 total=2\n");
    tree.write(u"proc/stat"_s, "cpu  100 20 30 800 50 5 5 0 0 0\ncpu0 50 10 15 400 25 2 2 0 0 0\n"
                               "cpu1 50 10 15 400 25 3 3 0 0 0\nintr 1 2 3\n");
    tree.write(u"proc/loadavg"_s, "0.52 1.25 2.00 2/345 6789\n");
    tree.write(u"proc/uptime"_s, "3000.25 11000.50\n");
    tree.write(u"proc/cpuinfo"_s, "processor\t: 0\nmodel name\t: Example CPU @ 3.0GHz\n\nprocessor\t: 1\n");
    tree.write(u"etc/os-release"_s, "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");

    const auto memory = stats.memory();
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->total, 16000000 * KiB);
    EXPECT_EQ(memory->available, 4000000 * KiB);
    // 2000000 kB less 1500000 kB free leaves 500000 kB in use, and each kB in the file counts as
    // 1024 bytes.
    EXPECT_EQ(memory->swapTotal - memory->swapFree, 500000 * KiB);
    const auto pressure = stats.memoryPressure();
    ASSERT_TRUE(pressure);
    // The ten-second average is the one taken, from the "some" and the "full" line.
    EXPECT_DOUBLE_EQ(pressure->some, 12.5);
    EXPECT_DOUBLE_EQ(pressure->full, 0.25);
    const auto ticks = stats.cpuTicks();
    ASSERT_TRUE(ticks);
    // 100 + 20 + 30 + 5 + 5 + 0 = 160. Idle 800 and I/O wait 50 bring the total to 1010.
    EXPECT_EQ(ticks->busy, 160u); // user, nice, system, irq, softirq, steal
    EXPECT_EQ(ticks->total, 1010u); // and idle with I/O wait
    // The samples list processors 0 and 1; the summary line "cpu" is not a processor.
    EXPECT_EQ(stats.onlineProcessors(), 2);
    ASSERT_TRUE(stats.loadAverages());
    EXPECT_DOUBLE_EQ(stats.loadAverages()->five, 1.25);
    EXPECT_EQ(stats.uptimeSeconds(), 3000.25);
    EXPECT_EQ(stats.processorName(), u"Example CPU @ 3.0GHz"_s);
    // Taken from PRETTY_NAME and not from the shorter NAME, with the quotes removed.
    EXPECT_EQ(stats.systemName(), u"Debian GNU/Linux 12 (bookworm)"_s);
}

TEST_F(SystemStatsTest, ThermalStateIsTheWorstZoneAgainstItsTripPoints)
{
    struct Row {
        const char *name;
        const char *temp;
        const char *tripType;
        const char *tripTemp;
        SystemStats::ThermalState expected;
    };
    using S = SystemStats::ThermalState;
    // Temperatures are in thousandths of a degree Celsius, so 95000 is 95 degrees, past a passive
    // trip at 90. The kind of trip that was passed decides the state.
    const Row rows[] = {
        {"below every trip", "45000", "passive", "90000", S::Nominal},
        {"past an active trip", "60000", "active", "55000", S::Fair},
        {"past a passive trip", "95000", "passive", "90000", S::Serious},
        {"past the critical trip", "106000", "critical", "105000", S::Critical},
        {"a zero trip is no trip", "50000", "critical", "0", S::Nominal},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new tree for each row, so no trip point of an earlier row carries over.
        SystemTree zones;
        // A cool zone without trip points, listed first: the result has to come from the hotter
        // zone 1.
        zones.write(u"sys/class/thermal/thermal_zone0/temp"_s, "40000\n");
        zones.write(u"sys/class/thermal/thermal_zone1/temp"_s, QByteArray(row.temp) + '\n');
        zones.write(u"sys/class/thermal/thermal_zone1/trip_point_0_type"_s, QByteArray(row.tripType) + '\n');
        zones.write(u"sys/class/thermal/thermal_zone1/trip_point_0_temp"_s, QByteArray(row.tripTemp) + '\n');
        // Cooling devices sit beside the zones and are no zones.
        zones.write(u"sys/class/thermal/cooling_device0/cur_state"_s, "3\n");
        EXPECT_EQ(SystemStats(zones.roots()).thermalState(), row.expected);
    }
}

TEST_F(SystemStatsTest, ReadsTheSystemBatteryNotADevicesAndTheMainsSupply)
{
    tree.write(u"sys/class/power_supply/hidpp_battery_0/type"_s, "Battery\n");
    // The scope "Device" marks the battery of a peripheral. Its 5 percent must not be reported as
    // the computer's charge.
    tree.write(u"sys/class/power_supply/hidpp_battery_0/scope"_s, "Device\n");
    tree.write(u"sys/class/power_supply/hidpp_battery_0/capacity"_s, "5\n");
    tree.writeBattery(76, "Discharging", 5000, 3800);
    tree.write(u"sys/class/power_supply/BAT0/cycle_count"_s, "312\n");
    tree.write(u"sys/class/power_supply/AC/type"_s, "Mains\n");
    tree.write(u"sys/class/power_supply/AC/online"_s, "1\n");

    const auto battery = stats.battery();
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->capacityPercent, 76);
    EXPECT_EQ(battery->status, u"Discharging"_s);
    EXPECT_EQ(battery->cycles, 312);
    // The design capacity is 5000 and the battery now fills to 3800; swapping the two would make a
    // worn battery look better than new.
    EXPECT_EQ(battery->fullCapacity, 3800u);
    EXPECT_EQ(battery->designCapacity, 5000u);
    EXPECT_TRUE(stats.onMains());
    EXPECT_FALSE(stats.powerSaver());
    // Written after the first query, so the second answer would be wrong if the first had been
    // remembered.
    tree.write(u"sys/firmware/acpi/platform_profile"_s, "low-power\n");
    EXPECT_TRUE(stats.powerSaver());
}

TEST_F(SystemStatsTest, ProcessesWithTheirMemoryAndExecutable)
{
    tree.writeProcess(101, u"/usr/bin/firefox"_s, "Pss:", 300000);
    // With no Pss figure to read, the resident size from VmRSS is used instead.
    tree.writeProcess(102, {}, "VmRSS:", 2048); // no smaps_rollup, no readable executable
    tree.write(u"proc/103/comm"_s, "kthreadd\n"); // a kernel thread: no memory of its own
    tree.write(u"proc/103/status"_s, "Name:\tkthreadd\n");
    // "self" is not a process number; counting it would list a process twice.
    tree.write(u"proc/self/status"_s, "VmRSS:\t1 kB\n");

    QList<SystemStats::Process> processes = stats.processes();
    // The order of the list is not part of what is checked, so it is sorted by pid before
    // indexing.
    std::sort(processes.begin(), processes.end(), [](const auto &a, const auto &b) { return a.pid < b.pid; });
    ASSERT_EQ(processes.size(), 2);
    EXPECT_EQ(processes[0].pid, 101);
    EXPECT_EQ(processes[0].executable, u"/usr/bin/firefox"_s);
    EXPECT_EQ(processes[0].bytes, 300000 * KiB);
    // A process whose executable cannot be read stays in the list, with its short name to identify
    // it.
    EXPECT_EQ(processes[1].executable, QString());
    EXPECT_EQ(processes[1].shortName, u"proc102"_s);
    EXPECT_EQ(processes[1].bytes, 2048 * KiB);
}

TEST_F(SystemStatsTest, DiskOfTheHomeFolder)
{
    const auto disk = SystemStats::disk(tree.path());
    ASSERT_TRUE(disk);
    // These are real figures that differ between machines, so just their relation can be checked.
    EXPECT_GT(disk->total, 0u);
    EXPECT_LE(disk->available, disk->total);
    EXPECT_FALSE(SystemStats::disk(tree.path() + u"/missing"_s));
}
