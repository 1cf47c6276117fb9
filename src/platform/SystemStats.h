#pragma once

#include <QList>
#include <QString>

#include <optional>

// Figures of this machine read from /proc, /sys and /etc. The three roots can point elsewhere so
// that tests read a fixture tree. Every read blocks on the file system: call off the GUI thread.
// A figure that cannot be read, or does not fit its type, is none (or an empty list), never an
// error.
class SystemStats final
{
public:
    struct Roots {
        QString proc = QStringLiteral("/proc");
        QString sys = QStringLiteral("/sys");
        QString etc = QStringLiteral("/etc");
    };

    struct Memory {
        quint64 total = 0;
        quint64 available = 0;
        quint64 swapTotal = 0;
        quint64 swapFree = 0;
    };
    // Pressure stall percentages over the last 10 seconds: some task waited on memory, or all did.
    struct MemoryPressure {
        double some = 0;
        double full = 0;
    };
    // Processor ticks since boot over all processors; busy counts everything but idle and I/O wait.
    struct CpuTicks {
        quint64 busy = 0;
        quint64 total = 0;
    };
    struct LoadAverages {
        double one = 0;
        double five = 0;
        double fifteen = 0;
    };
    struct Disk {
        quint64 available = 0;
        quint64 total = 0;
    };
    enum class ThermalState { Nominal, Fair, Serious, Critical };
    struct Battery {
        int capacityPercent = 0;
        // "Charging", "Discharging", "Full", "Not charging", ...
        QString status;
        std::optional<int> cycles;
        std::optional<quint64> fullCapacity;
        std::optional<quint64> designCapacity;
        // The kernel's health word when it reports one ("Good", "Overheat", "Dead", ...).
        std::optional<QString> health;
    };
    // One running program's memory and the path of its executable (empty when not readable).
    struct Process {
        int pid = 0;
        QString executable;
        QString shortName;
        quint64 bytes = 0;
    };

    SystemStats() = default;
    explicit SystemStats(Roots roots);

    [[nodiscard]] std::optional<Memory> memory() const;
    [[nodiscard]] std::optional<MemoryPressure> memoryPressure() const;
    [[nodiscard]] std::optional<CpuTicks> cpuTicks() const;
    [[nodiscard]] std::optional<LoadAverages> loadAverages() const;
    // Processors the kernel has online; 0 when unknown.
    [[nodiscard]] int onlineProcessors() const;
    // The file system holding `path`.
    [[nodiscard]] static std::optional<Disk> disk(const QString &path);
    // The worst state of the thermal zones against their trip points; none when no zone reads.
    [[nodiscard]] std::optional<ThermalState> thermalState() const;
    // The first system battery; none on a machine without one.
    [[nodiscard]] std::optional<Battery> battery() const;
    // Whether a mains supply is online.
    [[nodiscard]] bool onMains() const;
    // Whether the power-saver platform profile is chosen.
    [[nodiscard]] bool powerSaver() const;
    [[nodiscard]] std::optional<double> uptimeSeconds() const;
    // Every process whose memory could be read.
    [[nodiscard]] QList<Process> processes() const;
    // One process's memory (proportional set, else resident), or none.
    [[nodiscard]] std::optional<quint64> processMemory(int pid) const;
    // "model name" of the first processor.
    [[nodiscard]] std::optional<QString> processorName() const;
    // PRETTY_NAME of os-release, else NAME and VERSION_ID.
    [[nodiscard]] std::optional<QString> systemName() const;

private:
    [[nodiscard]] QString procPath(const QString &relative) const;
    [[nodiscard]] QString sysPath(const QString &relative) const;

    Roots m_roots;
};
