#pragma once

#include "platform/SystemStats.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fixture tree of proc/, sys/ and etc/ in a temporary folder, for SystemStats to read.
class SystemTree final
{
public:
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] SystemStats::Roots roots() const;

    // Writes a file below the tree, making its folders.
    void write(const QString &relative, const QByteArray &content);
    // A system battery "BAT0" with its charge, status and energy figures.
    void writeBattery(int capacity, const QByteArray &status, quint64 design, quint64 full);
    // A process "proc<pid>" whose memory is `field` ("Pss:" of smaps_rollup or "VmRSS:" of status)
    // in kB, with its executable link when `executable` is not empty.
    void writeProcess(int pid, const QString &executable, const QByteArray &field, quint64 kilobytes);

private:
    QTemporaryDir m_dir;
};
