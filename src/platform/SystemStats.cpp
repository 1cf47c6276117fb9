/*
 * Reads each figure afresh from text files under the configured roots, except disk space, which
 * comes from statvfs. The public methods build on a few helpers: readText fetches a file, readWord
 * and readInteger narrow it to one value, and kilobyteField picks one line out of a table. A
 * failure travels up through them as an empty optional, and each method decides whether that
 * figure is required or has a default. Nothing is cached, so processor ticks are running totals
 * that a caller has to sample twice to get a load.
 */
#include "platform/SystemStats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtNumeric>

#include <sys/statvfs.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace {
// At most 1 MiB (1048576 bytes) of a file is read; longer text is cut there without an error.
constexpr qint64 readLimit = 1 << 20;

std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Files under /proc and /sys report no size; read to the end.
    const QByteArray bytes = file.read(readLimit);
    // A read can fail after the open succeeded. Checking the error tells that from an empty file,
    // which gives an empty string.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

std::optional<QString> readWord(const QString &path)
{
    std::optional<QString> text = readText(path);
    if (!text)
        return std::nullopt;
    // Values in /sys end with a newline, which would defeat the callers' comparisons with words
    // such as "Battery".
    const QString word = text->trimmed();
    if (word.isEmpty())
        return std::nullopt;
    return word;
}

std::optional<qint64> readInteger(const QString &path)
{
    const std::optional<QString> word = readWord(path);
    if (!word)
        return std::nullopt;
    bool ok = false;
    const qint64 value = word->toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// "Name:   1234 kB" lines of meminfo, status and smaps_rollup; the value in bytes.
std::optional<quint64> kilobyteField(const QString &text, QStringView name)
{
    for (const QStringView line : QStringTokenizer(text, u'\n')) {
        // The colon must follow the name directly, so "Pss" does not match "Pss_Anon:". The size
        // check comes first because it guards the index.
        if (!line.startsWith(name) || line.size() <= name.size() || line[name.size()] != u':')
            continue;
        const QStringView rest = line.sliced(name.size() + 1).trimmed();
        // For "MemTotal:   2048 kB" the rest is "2048 kB": the number ends at the first space, and
        // the unit makes it 2048 * 1024 = 2097152 bytes. Without "kB" the number is returned as it
        // stands.
        const qsizetype space = rest.indexOf(u' ');
        bool ok = false;
        const quint64 value = (space < 0 ? rest : rest.first(space)).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        const bool kilobytes = space >= 0 && rest.sliced(space).trimmed() == u"kB";
        // A figure too large for 64 bits is not read, never wrapped to a small one.
        quint64 bytes = value;
        if (kilobytes && qMulOverflow(value, quint64(1024), &bytes))
            return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

// The entries of a folder, sorted, without "." and "..".
QStringList entries(const QString &folder)
{
    // Sorting by name makes battery()'s choice of the first supply repeatable. A folder that
    // cannot be read gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}
} // namespace

SystemStats::SystemStats(Roots roots)
    : m_roots(std::move(roots))
{
}

QString SystemStats::procPath(const QString &relative) const
{
    return m_roots.proc + u'/' + relative;
}

QString SystemStats::sysPath(const QString &relative) const
{
    return m_roots.sys + u'/' + relative;
}

std::optional<SystemStats::Memory> SystemStats::memory() const
{
    const std::optional<QString> text = readText(procPath(u"meminfo"_s));
    if (!text)
        return std::nullopt;
    const auto total = kilobyteField(*text, u"MemTotal");
    const auto available = kilobyteField(*text, u"MemAvailable");
    // Total and available are required; missing swap lines count as no swap.
    if (!total || !available)
        return std::nullopt;
    return Memory{*total, *available, kilobyteField(*text, u"SwapTotal").value_or(0),
                  kilobyteField(*text, u"SwapFree").value_or(0)};
}

std::optional<SystemStats::MemoryPressure> SystemStats::memoryPressure() const
{
    const std::optional<QString> text = readText(procPath(u"pressure/memory"_s));
    if (!text)
        return std::nullopt;
    // Matches lines such as "some avg10=0.12 avg60=0.05 ...". The multiline option lets ^ match at
    // the start of the "full" line too.
    static const QRegularExpression line(u"^(some|full) avg10=([0-9.]+)"_s, QRegularExpression::MultilineOption);
    std::optional<double> some, full;
    for (auto it = line.globalMatch(*text); it.hasNext();) {
        const auto match = it.next();
        (match.captured(1) == u"some" ? some : full) = match.captured(2).toDouble();
    }
    // The "some" line is required, while a missing "full" line counts as 0.
    if (!some)
        return std::nullopt;
    return MemoryPressure{*some, full.value_or(0)};
}

std::optional<SystemStats::CpuTicks> SystemStats::cpuTicks() const
{
    const std::optional<QString> text = readText(procPath(u"stat"_s));
    // The first line sums all processors; the space after "cpu" tells it from a single processor's
    // "cpu0".
    if (!text || !text->startsWith(u"cpu "))
        return std::nullopt;
    const QString first = text->section(u'\n', 0, 0);
    const QStringList fields = first.split(u' ', Qt::SkipEmptyParts);
    // cpu user nice system idle iowait irq softirq steal ...
    if (fields.size() < 5)
        return std::nullopt;
    // Columns the kernel does not report stay 0. The guest columns after steal are left out
    // because the kernel already counts them in user and nice.
    quint64 values[8] = {};
    for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
        bool ok = false;
        values[i - 1] = fields[i].toULongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    // For "cpu 100 0 50 800 50 0 0 0" idle is 800 + 50 = 850, busy is 100 + 50 = 150 and the total
    // is 1000.
    const quint64 idle = values[3] + values[4];
    const quint64 busy = values[0] + values[1] + values[2] + values[5] + values[6] + values[7];
    return CpuTicks{busy, busy + idle};
}

std::optional<SystemStats::LoadAverages> SystemStats::loadAverages() const
{
    const std::optional<QString> text = readText(procPath(u"loadavg"_s));
    if (!text)
        return std::nullopt;
    // The fields after the three averages, the task counts and the latest pid, are ignored.
    const QStringList fields = text->split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 3)
        return std::nullopt;
    bool ok1 = false, ok5 = false, ok15 = false;
    LoadAverages averages{fields[0].toDouble(&ok1), fields[1].toDouble(&ok5), fields[2].toDouble(&ok15)};
    if (!ok1 || !ok5 || !ok15)
        return std::nullopt;
    return averages;
}

int SystemStats::onlineProcessors() const
{
    const std::optional<QString> text = readText(procPath(u"stat"_s));
    if (!text)
        return 0;
    // The digits keep the summary line "cpu " out of the count.
    static const QRegularExpression line(u"^cpu[0-9]+ "_s, QRegularExpression::MultilineOption);
    int count = 0;
    for (auto it = line.globalMatch(*text); it.hasNext(); it.next())
        ++count;
    return count;
}

std::optional<SystemStats::Disk> SystemStats::disk(const QString &path)
{
    struct statvfs info {};
    if (statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // statvfs counts blocks in f_frsize units; f_bsize stands in when that is 0. f_bavail leaves
    // out blocks reserved for privileged users, so available can be less than what is free.
    const quint64 unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    return Disk{quint64(info.f_bavail) * unit, quint64(info.f_blocks) * unit};
}

std::optional<SystemStats::ThermalState> SystemStats::thermalState() const
{
    const QString folder = sysPath(u"class/thermal"_s);
    // Stays empty until some zone gives a temperature, so a machine without readable sensors is
    // not reported as Nominal.
    std::optional<ThermalState> worst;
    const QStringList zones = entries(folder);
    for (const QString &zone : zones) {
        if (!zone.startsWith(u"thermal_zone"))
            continue;
        const QString base = folder + u'/' + zone + u'/';
        const std::optional<qint64> temp = readInteger(base + u"temp"_s);
        if (!temp)
            continue;
        ThermalState state = ThermalState::Nominal;
        // Trip points are tried from 0 upwards, and the first number without a type file ends the
        // zone.
        for (int trip = 0;; ++trip) {
            const QString prefix = base + u"trip_point_"_s + QString::number(trip);
            const std::optional<QString> type = readWord(prefix + u"_type"_s);
            if (!type)
                break;
            const std::optional<qint64> limit = readInteger(prefix + u"_temp"_s);
            // Both figures are in thousandths of a degree Celsius. At 85000, a passive trip at
            // 80000 is reached and a critical one at 100000 is not, which gives Serious. A limit
            // of zero or less is ignored.
            if (!limit || *limit <= 0 || *temp < *limit)
                continue;
            ThermalState reached = ThermalState::Fair; // an active trip: the fans speed up
            if (*type == u"critical" || *type == u"hot")
                reached = ThermalState::Critical;
            else if (*type == u"passive")
                reached = ThermalState::Serious; // the kernel slows the processor down
            // Taking the maximum relies on ThermalState being declared from mildest to worst.
            // Trips need not be in order of temperature.
            state = std::max(state, reached);
        }
        worst = std::max(worst.value_or(ThermalState::Nominal), state);
    }
    return worst;
}

std::optional<SystemStats::Battery> SystemStats::battery() const
{
    const QString folder = sysPath(u"class/power_supply"_s);
    const QStringList supplies = entries(folder);
    for (const QString &supply : supplies) {
        // A missing type differs from "Battery" and skips the supply, while a missing scope
        // differs from "Device" and lets it through.
        const QString base = folder + u'/' + supply + u'/';
        // A mouse's or headset's battery has the scope "Device"; the system's has none or "System".
        if (readWord(base + u"type"_s) != u"Battery"_s || readWord(base + u"scope"_s) == u"Device"_s)
            continue;
        const std::optional<qint64> capacity = readInteger(base + u"capacity"_s);
        // A battery without a readable charge level is passed over, and a later one may be used
        // instead.
        if (!capacity)
            continue;
        Battery battery;
        battery.capacityPercent = int(std::clamp<qint64>(*capacity, 0, 100));
        battery.status = readWord(base + u"status"_s).value_or(QString());
        // A count of zero is treated as not reported, and one too large for int is dropped.
        if (const auto cycles = readInteger(base + u"cycle_count"_s); cycles && *cycles > 0 && std::in_range<int>(*cycles))
            battery.cycles = int(*cycles);
        // Batteries report energy or charge, in different units. Both figures must come from the
        // same kind, so that their ratio is meaningful; a kind with one figure missing is not
        // used.
        for (const QString &kind : {u"energy"_s, u"charge"_s}) {
            const auto full = readInteger(base + kind + u"_full"_s);
            const auto design = readInteger(base + kind + u"_full_design"_s);
            if (full && design) {
                battery.fullCapacity = quint64(std::max<qint64>(*full, 0));
                battery.designCapacity = quint64(std::max<qint64>(*design, 0));
                break;
            }
        }
        battery.health = readWord(base + u"health"_s);
        return battery;
    }
    return std::nullopt;
}

bool SystemStats::onMains() const
{
    const QString folder = sysPath(u"class/power_supply"_s);
    const QStringList supplies = entries(folder);
    for (const QString &supply : supplies) {
        const QString base = folder + u'/' + supply + u'/';
        const QString type = readWord(base + u"type"_s).value_or(QString());
        // The prefix also takes in types such as "USB_C". A missing online file is an empty
        // optional, which never equals 1.
        if ((type == u"Mains" || type.startsWith(u"USB")) && readInteger(base + u"online"_s) == 1)
            return true;
    }
    return false;
}

bool SystemStats::powerSaver() const
{
    // Without the file the comparison is with an empty optional, so the answer is false.
    return readWord(sysPath(u"firmware/acpi/platform_profile"_s)) == u"low-power"_s;
}

std::optional<double> SystemStats::uptimeSeconds() const
{
    const std::optional<QString> text = readText(procPath(u"uptime"_s));
    if (!text)
        return std::nullopt;
    bool ok = false;
    // The second number in the file, the processors' idle time, is cut off.
    const double seconds = text->section(u' ', 0, 0).toDouble(&ok);
    return ok && seconds >= 0 ? std::optional(seconds) : std::nullopt;
}

std::optional<quint64> SystemStats::processMemory(int pid) const
{
    const QString base = procPath(QString::number(pid)) + u'/';
    if (const auto rollup = readText(base + u"smaps_rollup"_s)) {
        // Pss splits each shared page among the processes that map it, so adding up processes does
        // not count the page several times. VmRSS counts it in full for each, and serves when the
        // rollup cannot be read or has no Pss line.
        if (const auto pss = kilobyteField(*rollup, u"Pss"))
            return pss;
    }
    if (const auto status = readText(base + u"status"_s))
        return kilobyteField(*status, u"VmRSS");
    return std::nullopt;
}

QList<SystemStats::Process> SystemStats::processes() const
{
    QList<Process> found;
    const QStringList names = QDir(m_roots.proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool numeric = false;
        const int pid = name.toInt(&numeric);
        // /proc also holds folders that are not processes, such as "sys" and "net".
        if (!numeric || pid <= 0)
            continue;
        const std::optional<quint64> bytes = processMemory(pid);
        // A process may end between the listing and this read, and kernel threads have no resident
        // figure; both are left out.
        if (!bytes)
            continue;
        const QString base = procPath(name) + u'/';
        QString executable = QFileInfo(base + u"exe"_s).symLinkTarget();
        // The kernel adds these 10 characters to the link when the executable was removed or
        // replaced while running. Cutting them gives back the path it was started from.
        if (executable.endsWith(u" (deleted)"))
            executable.chop(10);
        found.append(Process{pid, executable, readWord(base + u"comm"_s).value_or(QString()), *bytes});
    }
    return found;
}

std::optional<QString> SystemStats::processorName() const
{
    const std::optional<QString> text = readText(procPath(u"cpuinfo"_s));
    if (!text)
        return std::nullopt;
    for (const QStringView line : QStringTokenizer(*text, u'\n')) {
        if (!line.startsWith(u"model name"))
            continue;
        const qsizetype colon = line.indexOf(u':');
        const QString name = colon < 0 ? QString() : line.sliced(colon + 1).trimmed().toString();
        // The first "model name" line decides: if its value is empty the result is none, without
        // looking at later processors.
        return name.isEmpty() ? std::nullopt : std::optional(name);
    }
    return std::nullopt;
}

std::optional<QString> SystemStats::systemName() const
{
    const std::optional<QString> text = readText(m_roots.etc + u"/os-release"_s);
    if (!text)
        return std::nullopt;
    QHash<QString, QString> fields;
    for (const QStringView line : QStringTokenizer(*text, u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines with no "=" and lines with nothing before it.
        if (equals <= 0)
            continue;
        QString value = line.sliced(equals + 1).trimmed().toString();
        // Strips one matching pair of quotes, so "Linux 12" in quotes becomes Linux 12. The size
        // check keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.sliced(1, value.size() - 2);
        fields.insert(line.first(equals).toString(), value);
    }
    if (const QString pretty = fields.value(u"PRETTY_NAME"_s); !pretty.isEmpty())
        return pretty;
    // Trimming removes the joining space when either field is missing, and leaves an empty string
    // when both are.
    const QString name = (fields.value(u"NAME"_s) + u' ' + fields.value(u"VERSION_ID"_s)).trimmed();
    return name.isEmpty() ? std::nullopt : std::optional(name);
}
