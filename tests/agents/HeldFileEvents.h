#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <thread>

// Holds each open or read of a file in a folder until a callback has seen it: the kernel waits for
// the watcher's answer, so whatever the callback does happens in the middle of the operation it
// saw, every time. The callback runs on the watcher's own thread and must not open or read files
// in the folder itself.
class HeldFileEvents final
{
public:
    // `events` are fanotify permission events (FAN_OPEN_PERM, FAN_ACCESS_PERM). The callback gets the
    // path of the file each held event is about, and says whether it acted; after an action the
    // folder at the same path is watched too, in case the action replaced it.
    HeldFileEvents(QString folder, quint64 events, std::function<bool(const QByteArray &path)> seen);
    ~HeldFileEvents();
    HeldFileEvents(const HeldFileEvents &) = delete;
    HeldFileEvents &operator=(const HeldFileEvents &) = delete;

    // Empty when it runs, else why it cannot (the kernel lets only privileged processes hold files).
    [[nodiscard]] QString start();

private:
    [[nodiscard]] bool mark() const;
    void loop();

    QString m_folder;
    quint64 m_events;
    std::function<bool(const QByteArray &)> m_seen;
    int m_fanotify = -1;
    int m_stop = -1;
    std::thread m_thread;
};
