/*
 * Holds file operations in a folder through a fanotify permission mark and answers them on a
 * second thread once a callback has run. start() opens the fanotify group and the stop eventfd,
 * marks the folder and launches loop() last; the destructor wakes the loop through the eventfd,
 * joins it and closes both descriptors.
 */
#include "HeldFileEvents.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

HeldFileEvents::HeldFileEvents(QString folder, quint64 events, std::function<bool(const QByteArray &path)> seen)
    : m_folder(std::move(folder))
    , m_events(events)
    , m_seen(std::move(seen))
{
}

HeldFileEvents::~HeldFileEvents()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        (void)::write(m_stop, &one, sizeof one);
        // The join comes before the closes, so the loop never polls a descriptor number that has
        // been closed.
        m_thread.join();
    }
    for (const int fd : {m_fanotify, m_stop}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString HeldFileEvents::start()
{
    m_fanotify = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (m_fanotify < 0)
        return u"fanotify: "_s + QString::fromLocal8Bit(std::strerror(errno));
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (!mark())
        return u"fanotify_mark: "_s + QString::fromLocal8Bit(std::strerror(errno));
    m_thread = std::thread([this] { loop(); });
    return {};
}

bool HeldFileEvents::mark() const
{
    // Covers the folder's direct children, not files in deeper folders. The path is looked up
    // afresh on each call, so a second call marks whatever folder stands there now.
    return fanotify_mark(m_fanotify, FAN_MARK_ADD, m_events | FAN_EVENT_ON_CHILD, AT_FDCWD,
                         QFile::encodeName(m_folder).constData())
        == 0;
}

void HeldFileEvents::loop()
{
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
        pollfd polled[] = {{m_fanotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (::poll(polled, 2, -1) < 0 || (polled[1].revents & POLLIN))
            return;
        const ssize_t length = ::read(m_fanotify, buffer, sizeof buffer);
        if (length <= 0)
            continue;
        auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer);
        // One read can bring several events; `left` shrinks by the length of each.
        for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->fd < 0)
                continue;
            char target[4096] = {};
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(event->fd);
            // readlink adds no terminator and may fail, in which case the callback gets an empty
            // path.
            const ssize_t size = ::readlink(self.constData(), target, sizeof target - 1);
            const QByteArray path(target, size > 0 ? size : 0);
            // The answer names the event by its number only, so the descriptor goes first and the
            // callback runs with no descriptor of the watcher's open.
            const fanotify_response answer{event->fd, FAN_ALLOW};
            ::close(event->fd);
            if (m_seen(path))
                (void)mark();
            (void)::write(m_fanotify, &answer, sizeof answer);
        }
    }
}
