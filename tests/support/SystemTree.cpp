/*
 * Builds a small imitation of the system's proc, sys and etc folders, which roots() hands over in
 * place of the real ones. Battery and process entries are sets of one-value or one-line files that
 * go through write(), where a second write to the same path replaces the first.
 */
#include "support/SystemTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

SystemStats::Roots SystemTree::roots() const
{
    return {m_dir.filePath(u"proc"_s), m_dir.filePath(u"sys"_s), m_dir.filePath(u"etc"_s)};
}

void SystemTree::write(const QString &relative, const QByteArray &content)
{
    const QString path = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

void SystemTree::writeBattery(int capacity, const QByteArray &status, quint64 design, quint64 full)
{
    const QString base = u"sys/class/power_supply/BAT0/"_s;
    write(base + u"type"_s, "Battery\n");
    write(base + u"capacity"_s, QByteArray::number(capacity) + '\n');
    write(base + u"status"_s, status + '\n');
    write(base + u"energy_full_design"_s, QByteArray::number(design) + '\n');
    write(base + u"energy_full"_s, QByteArray::number(full) + '\n');
}

void SystemTree::writeProcess(int pid, const QString &executable, const QByteArray &field, quint64 kilobytes)
{
    const QString base = u"proc/"_s + QString::number(pid) + u'/';
    write(base + u"comm"_s, "proc" + QByteArray::number(pid) + '\n');
    const QByteArray line = field + "\t" + QByteArray::number(kilobytes) + " kB\n";
    // The Pss line follows an Rss line with another figure, so a reader that takes the wrong line
    // gets 999999.
    if (field == "Pss:")
        write(base + u"smaps_rollup"_s, "Rss:\t999999 kB\n" + line);
    else
        write(base + u"status"_s, "Name:\tproc\n" + line);
    // An existing link is not replaced: a second call for the same pid keeps the first executable.
    if (!executable.isEmpty())
        QFile::link(executable, m_dir.filePath(base + u"exe"_s));
}
