#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// This process's resident memory from /proc, in MB: now, and at its highest since the peak was
// last reset.
namespace processmemory {

namespace detail {
inline double statusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').at(0).toDouble() / 1024.0;
    }
    return 0;
}
} // namespace detail

[[nodiscard]] inline double residentMb()
{
    return detail::statusMb("VmRSS:");
}

[[nodiscard]] inline double peakResidentMb()
{
    return detail::statusMb("VmHWM:");
}

// Starts the peak again from the memory resident now.
inline void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace processmemory
