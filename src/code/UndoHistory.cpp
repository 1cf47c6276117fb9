/*
 * Holds the checkpoints in memory as the working state and mirrors them to a file through
 * coroutines that do the disk work off the main thread. A task goes through begin, then record and
 * note, then finish; undoLatest takes finished checkpoints only. Until load has merged what it
 * read, save just marks the state dirty. After that a single saveLoop writes snapshots until
 * nothing is dirty. Both coroutines notify m_idle, which settled and undoLatest wait on.
 */
#include "code/UndoHistory.h"

#include "core/Async.h"
#include "core/Text.h"
#include "platform/AppPaths.h"

#include <QDateTime>
#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
// Counts graphemes, not UTF-16 units, so an emoji stored as two units is one character. This has
// to walk the text.
qint64 characters(const QString &text)
{
    return text::graphemeCount(text);
}

qint64 keptCharacters(const TaskCheckpoint &checkpoint)
{
    qint64 total = 0;
    for (const auto &file : checkpoint.files)
        total += characters(file.before) + characters(file.after);
    return total;
}

// A cheap upper bound for keptCharacters: it adds up stored sizes without reading any text.
qint64 keptUnits(const TaskCheckpoint &checkpoint)
{
    qint64 total = 0;
    for (const auto &file : checkpoint.files)
        total += file.before.size() + file.after.size();
    return total;
}

// Carries an exception out of the pool job as a value, so that undoLatest can rethrow it after the
// await.
struct Restored {
    UndoReport report;
    std::exception_ptr error;
};

// Restores run one at a time, in the order they were asked for: an older task's files only match
// what it wrote once the restore of the task after it has put them back.
QThreadPool &restorer()
{
    // The pool is never deleted, so no pool destructor waits for a running restore at exit.
    static QThreadPool *const pool = [] {
        auto *one = new QThreadPool;
        one->setMaxThreadCount(1);
        return one;
    }();
    return *pool;
}

// Drops the oldest checkpoints past the count, then past the characters (the newest stays).
// Returns whether anything was dropped. Pure: runs on the pool for a history just read.
bool applyLimits(QList<TaskCheckpoint> &checkpoints)
{
    const qsizetype before = checkpoints.size();
    while (checkpoints.size() > UndoHistory::maxCheckpoints)
        checkpoints.removeFirst();
    // Characters never outnumber code units, so most histories need no count at all.
    qint64 units = 0;
    for (const auto &checkpoint : std::as_const(checkpoints))
        units += keptUnits(checkpoint);
    if (units > UndoHistory::maxTotalCharacters) {
        qint64 total = 0;
        for (const auto &checkpoint : std::as_const(checkpoints))
            total += keptCharacters(checkpoint);
        // With 25, 10 and 15 million characters the total of 50 million is over the limit;
        // dropping the first leaves 25 million and the loop stops. A single checkpoint of 50
        // million stays.
        while (total > UndoHistory::maxTotalCharacters && checkpoints.size() >= 2) {
            total -= keptCharacters(checkpoints.first());
            checkpoints.removeFirst();
        }
    }
    return checkpoints.size() != before;
}

// Longer than `limit` characters; a text of no more code units than that never is.
bool longerThan(const QString &text, qsizetype limit)
{
    return text.size() > limit && characters(text) > limit;
}
} // namespace

UndoHistory::UndoHistory(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    if (!m_filePath.isEmpty()) {
        // Set before load starts, so that a save asked for right after construction already holds
        // back.
        m_loading = true;
        spawn(load(), u"UndoHistory"_s);
    }
}

UndoHistory::~UndoHistory() = default;

UndoHistory &UndoHistory::shared()
{
    static auto *instance = new UndoHistory(defaultFilePath());
    return *instance;
}

QString UndoHistory::defaultFilePath()
{
    const QString folder = AppPaths::applicationSupport();
    return folder.isEmpty() ? QString() : folder + u"/undo-history.json"_s;
}

QCoro::Task<> UndoHistory::load()
{
    // The object may be destroyed while the read runs, so self is tested after the await before
    // any member is touched. The job gets its own copy of the path for the same reason.
    QPointer<UndoHistory> self(this);
    const QString path = m_filePath;
    // The limits hold for what the file holds too, not only from the next finished task on.
    auto job = [path] {
        QList<TaskCheckpoint> checkpoints = UndoHistoryFile::read(path);
        const bool trimmed = applyLimits(checkpoints);
        return std::pair(std::move(checkpoints), trimmed);
    };
    auto [loaded, trimmed] = co_await runOffMainThread(std::move(job));
    if (!self)
        co_return;
    // A task the previous run never closed is over now.
    for (auto &checkpoint : loaded)
        checkpoint.isFinished = true;
    // Checkpoints begun during the read are newer, so they go after the loaded ones, which keeps
    // the list oldest first. They are joined after the loop above, so their tasks stay open. 60
    // loaded and 2 begun make 62, and trim drops the oldest two.
    const bool begunMeanwhile = !m_checkpoints.isEmpty();
    loaded.append(std::move(m_checkpoints));
    m_checkpoints = std::move(loaded);
    if (begunMeanwhile)
        trim();
    // Cleared before save, which would otherwise return early. The waiters are notified last, so
    // settled finds m_saving set and goes on waiting.
    m_loading = false;
    if (m_dirty || trimmed)
        save();
    m_idle.notify();
}

void UndoHistory::save()
{
    // Set even when no write can start now: load or the running saveLoop picks it up.
    m_dirty = true;
    if (m_filePath.isEmpty()) {
        m_dirty = false;
        return;
    }
    // The first write waits for the read, so that it never replaces the file with a part of it.
    if (m_loading || m_saving)
        return;
    m_saving = true;
    spawn(saveLoop(), u"UndoHistory"_s);
}

QCoro::Task<> UndoHistory::saveLoop()
{
    QPointer<UndoHistory> self(this);
    while (m_dirty) {
        // Cleared before the snapshot is taken: a change made during the write sets it again and
        // brings another round. Clearing it after the write would lose that change.
        m_dirty = false;
        // The copy shares its data with m_checkpoints until one of them changes, so it is cheap
        // and the pool thread never sees later edits.
        auto job = [path = m_filePath, snapshot = m_checkpoints] { UndoHistoryFile::write(path, snapshot); };
        co_await runOffMainThread(std::move(job));
        if (!self)
            co_return;
    }
    // Nothing suspends between the last test of m_dirty and this line, so no change can slip in
    // between.
    m_saving = false;
    m_idle.notify();
}

QCoro::Task<> UndoHistory::settled()
{
    // A wake-up may only mean that load is done while a write has just begun, so the flags are
    // tested again each time.
    QPointer<UndoHistory> self(this);
    while (self && (m_loading || m_saving || m_dirty))
        co_await m_idle.wait();
}

TaskCheckpoint *UndoHistory::find(const QUuid &id)
{
    // The pointer returned goes into the list and holds only until checkpoints are added or
    // removed.
    const auto found = std::find_if(m_checkpoints.begin(), m_checkpoints.end(),
                                    [&id](const TaskCheckpoint &checkpoint) { return checkpoint.id == id; });
    return found == m_checkpoints.end() ? nullptr : &*found;
}

QUuid UndoHistory::begin(std::optional<QUuid> conversationID, const QString &title)
{
    TaskCheckpoint checkpoint;
    checkpoint.id = QUuid::createUuid();
    checkpoint.conversationID = conversationID;
    checkpoint.title = text::truncated(title.trimmed(), 80, u"…"_s);
    checkpoint.date = QDateTime::currentDateTimeUtc();
    // Not saved here, but a save for another task writes this open checkpoint too; load marks it
    // finished in the next run.
    m_checkpoints.append(checkpoint);
    return checkpoint.id;
}

void UndoHistory::record(const QUuid &id, const QString &path, const QString &before, const QString &after,
                         bool created)
{
    TaskCheckpoint *checkpoint = find(id);
    if (!checkpoint)
        return;
    const auto existing = std::find_if(checkpoint->files.begin(), checkpoint->files.end(),
                                       [&path](const auto &file) { return file.path == path; });
    // Only the after text moves on. A to B and then B to C is kept as A to C, with the first
    // before and created flag. The size limit is not tested again for such an entry.
    if (existing != checkpoint->files.end()) {
        existing->after = after;
        save();
        return;
    }
    QSet<QString> &tooLarge = m_tooLarge[id];
    if (tooLarge.contains(path))
        return;
    // Each text is measured on its own: 2,000,000 characters still fit, one more does not. The
    // path is remembered, so the note is added once per task however often the file changes.
    if (longerThan(before, maxCopyCharacters) || longerThan(after, maxCopyCharacters)) {
        tooLarge.insert(path);
        checkpoint->irreversible.append((created ? u"Created "_s : u"Edited "_s)
                                        + path.mid(path.lastIndexOf(u'/') + 1)
                                        + u", which is too large to keep a copy of"_s);
        return;
    }
    checkpoint->files.append({path, before, after, created});
    save();
}

void UndoHistory::note(const QUuid &id, const QString &text)
{
    TaskCheckpoint *checkpoint = find(id);
    if (!checkpoint)
        return;
    checkpoint->irreversible.append(text);
    save();
}

void UndoHistory::finish(const QUuid &id)
{
    TaskCheckpoint *checkpoint = find(id);
    if (!checkpoint)
        return;
    m_tooLarge.remove(id);
    // removeIf leaves the checkpoint pointer dangling, so nothing below may use it.
    if (checkpoint->files.isEmpty() && checkpoint->irreversible.isEmpty())
        m_checkpoints.removeIf([&id](const TaskCheckpoint &c) { return c.id == id; });
    else
        checkpoint->isFinished = true;
    // begin and record do not enforce the limits, so the history can exceed them until a task
    // finishes.
    trim();
    save();
}

void UndoHistory::trim()
{
    applyLimits(m_checkpoints);
}

QList<TaskCheckpoint> UndoHistory::checkpoints(std::optional<QUuid> conversationID) const
{
    // Returning early matters: two empty optionals compare equal, so tasks without a conversation
    // would match below.
    QList<TaskCheckpoint> matching;
    if (!conversationID)
        return matching;
    for (const auto &checkpoint : m_checkpoints) {
        if (checkpoint.conversationID == conversationID)
            matching.append(checkpoint);
    }
    return matching;
}

QCoro::Task<std::optional<UndoReport>> UndoHistory::undoLatest(std::optional<QUuid> conversationID,
                                                                QString workspace)
{
    // The newest checkpoint may still be in the file, so this waits for load. The parameters are
    // taken by value because they are used after that wait.
    QPointer<UndoHistory> self(this);
    while (m_loading) {
        co_await m_idle.wait();
        if (!self)
            co_return std::nullopt;
    }
    if (!conversationID)
        co_return std::nullopt;
    // Searched from the end, so the newest match wins; tasks still running or already undone are
    // passed over.
    const auto newest = std::find_if(m_checkpoints.rbegin(), m_checkpoints.rend(), [&](const TaskCheckpoint &c) {
        return c.conversationID == conversationID && c.isFinished && !c.undoneAt;
    });
    if (newest == m_checkpoints.rend())
        co_return std::nullopt;
    // Marked at once, so that an undo asked for meanwhile takes the task before this one.
    newest->undoneAt = QDateTime::currentDateTimeUtc();
    // Title, notes and files are copied now, since the list may change during the restore and
    // leave the iterator invalid.
    UndoReport base;
    base.title = newest->title;
    base.irreversible = newest->irreversible;
    auto job = [files = newest->files, workspace] {
        Restored restored;
        try {
            restored.report = UndoRestore::restore(files, workspace);
        } catch (...) {
            restored.error = std::current_exception();
        }
        return restored;
    };
    QFuture<Restored> future = QtConcurrent::run(&restorer(), std::move(job));
    Restored restored = co_await future;
    if (restored.error)
        std::rethrow_exception(restored.error);
    // The restore leaves title and notes empty, so they are filled in from the copy.
    UndoReport report = std::move(restored.report);
    report.title = base.title;
    report.irreversible = base.irreversible;
    // The files have been dealt with by now, so the report is returned even if the history is
    // gone; only saving the undone mark needs it.
    if (self)
        save();
    co_return report;
}
