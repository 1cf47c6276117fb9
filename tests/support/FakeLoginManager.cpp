/*
 * Stands in for a login manager on the session bus. Each Inhibit() call makes a pipe, hands the
 * write end to the caller as its lock and keeps the read end, so held() can tell from the pipe
 * alone whether that lock is still open. A client can reach the object only after start() has
 * succeeded.
 */
#include "support/FakeLoginManager.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

FakeLoginManager::FakeLoginManager() = default;

FakeLoginManager::~FakeLoginManager()
{
    if (!m_service.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        bus.unregisterService(m_service);
    }
    for (const int fd : std::as_const(m_readEnds))
        ::close(fd);
}

bool FakeLoginManager::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    static int count = 0;
    // The process id and a counter keep names apart between test processes and between instances
    // in one process: the second start in process 4242 ends in "login4242x2".
    const QString service = QStringLiteral("org.vantry.test.login%1x%2").arg(QCoreApplication::applicationPid()).arg(++count);
    if (!bus.registerService(service))
        return false;
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportScriptableSlots)) {
        bus.unregisterService(service);
        return false;
    }
    // Set only once both registrations hold, so the destructor has nothing to undo after a failed
    // start.
    m_service = service;
    return true;
}

int FakeLoginManager::held() const
{
    int open = 0;
    for (const int fd : m_readEnds) {
        char byte = 0;
        // Nothing to read yet means a writer still holds the lock; end of file means all let go.
        if (::read(fd, &byte, 1) < 0 && errno == EAGAIN)
            ++open;
    }
    return open;
}

QDBusUnixFileDescriptor FakeLoginManager::Inhibit(const QString &, const QString &, const QString &, const QString &)
{
    int ends[2];
    // Without O_NONBLOCK, the read in held() would block for as long as a lock is open.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return {};
    m_readEnds.append(ends[0]);
    // The descriptor object duplicates the write end, so the local one is closed next; left open,
    // it would keep the pipe from ever reaching end of file and held() would count this lock for
    // good.
    QDBusUnixFileDescriptor lock(ends[1]);
    ::close(ends[1]);
    return lock;
}

} // namespace testsupport
