#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <malloc.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime has it; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The processes below this one, read from /proc: the web engine's zygotes, renderers and GPU
// process are not all its children, so the whole tree is walked.
namespace testsupport {

struct ProcessTree {
    // The processes below this one, not counting it.
    int processes = 0;
    // Chromium's renderers among them.
    int renderers = 0;
    // Proportional set size of this process and every one below it, in kB.
    long pssKb = 0;
};

namespace detail {
inline QByteArray procFile(pid_t pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/").arg(pid) + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline long pssKb(pid_t pid)
{
    const QList<QByteArray> lines = procFile(pid, "smaps_rollup").split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').at(0).toLong();
    }
    return 0;
}
} // namespace detail

// Reads the tree now; with `memory`, also each process's PSS (slower: a file per process).
inline ProcessTree processTree(bool memory = false)
{
    QHash<pid_t, QList<pid_t>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        const QByteArray stat = detail::procFile(pid, "stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[pid_t(fields.at(1).toInt())].append(pid);
    }
    ProcessTree tree;
    tree.pssKb = memory ? detail::pssKb(::getpid()) : 0;
    // Renderers are forked from a zygote and keep its command line: a renderer is a process with
    // no children of its own whose parent was started as a zygote.
    QList<pid_t> pending{::getpid()};
    while (!pending.isEmpty()) {
        const pid_t parent = pending.takeFirst();
        const QList<pid_t> below = children.value(parent);
        const bool fromZygote = !below.isEmpty() && detail::procFile(parent, "cmdline").contains("--type=zygote");
        for (const pid_t child : below) {
            ++tree.processes;
            if (fromZygote && !children.contains(child))
                ++tree.renderers;
            if (memory)
                tree.pssKb += detail::pssKb(child);
            pending.append(child);
        }
    }
    return tree;
}

// Resident memory of this process, in kB: the application's, where the web engine's own side of
// each page lives, its renderers apart.
inline long residentKb()
{
    const QList<QByteArray> lines = detail::procFile(::getpid(), "status").split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').at(0).toLong();
    }
    return -1;
}

// What this process's heap holds in live allocations, in kB: unlike its resident memory, not what
// the allocator keeps of freed ones (the address sanitizer holds them back a while).
inline long heapInUseKb()
{
#if defined(__SANITIZE_ADDRESS__)
    return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
#endif
}

// Whether the process has ended: it is gone, or it is a zombie waiting for its parent to collect it.
inline bool hasEnded(pid_t pid)
{
    const QByteArray stat = detail::procFile(pid, "stat");
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace testsupport
