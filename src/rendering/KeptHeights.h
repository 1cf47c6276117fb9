#pragma once

#include <QHash>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <optional>

// Heights that reply web views reported, by the content they drew and the width they drew it
// at, so a view made again for the same block (its row scrolled away and back, its message row
// rebuilt, the application started again) starts at the height it had instead of jumping from a
// first guess. With a file they outlive the process: read at the start, written a moment after
// they change (on a thread of its own: a synced write can take a good part of a second on a busy
// disk) and when the application quits. Main thread.
class KeptHeights final
{
public:
    // Beyond this many entries the oldest half is let go.
    static constexpr qsizetype capacity = 4096;
    // How long a change waits before the file is written, so a burst of reports writes once.
    static constexpr std::chrono::milliseconds saveDelay = std::chrono::seconds(2);

    // The application's, kept in "reply-heights.json" in its cache folder.
    [[nodiscard]] static KeptHeights &shared();

    // In memory only, or kept in `file` (read now; a missing or unreadable file gives none).
    explicit KeptHeights(QString file = {});
    ~KeptHeights();
    KeptHeights(const KeptHeights &) = delete;
    KeptHeights &operator=(const KeptHeights &) = delete;

    // The height kept for `key` at `width`; 0 when none is.
    [[nodiscard]] qreal height(const QString &key, qreal width) const;
    void keep(const QString &key, qreal width, qreal height);
    [[nodiscard]] qsizetype size() const { return m_heights.size(); }
    // Writes the file now when something changed since it was last written, after any write
    // still under way.
    void save();

private:
    struct Entry {
        qreal height = 0;
        quint64 stamp = 0;
    };

    [[nodiscard]] static QString entryKey(const QString &key, qreal width);
    void load();
    // The file's new content when something changed since it was last taken; marks it taken.
    [[nodiscard]] std::optional<QByteArray> changedContent();
    void saveInBackground();

    QHash<QString, Entry> m_heights;
    quint64 m_stamp = 0;
    QString m_file;
    bool m_changed = false;
    QTimer m_saving;
    // One write at a time, in the order they were made.
    QThreadPool m_writing;
};
