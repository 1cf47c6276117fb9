#pragma once

#include "code/TaskCheckpoint.h"
#include "code/UndoRestore.h"
#include "core/Notifier.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

// The undo history of the agent's file edits: one checkpoint per agent task with each changed
// file's text before and after the task, shared by all conversations and kept across launches in
// undo-history.json. The history is read and written on the thread pool, one write at a time,
// each holding the latest state; the window never waits for the disk. Main thread.
class UndoHistory final : public QObject
{
    Q_OBJECT

public:
    // Most checkpoints kept, most characters of kept text across them (the newest exempt), and the
    // longest text a new file entry may keep.
    static constexpr qsizetype maxCheckpoints = 60;
    static constexpr qint64 maxTotalCharacters = 40'000'000;
    static constexpr qsizetype maxCopyCharacters = 2'000'000;

    // Starts reading the history at `filePath` (empty: the history lives in memory only).
    explicit UndoHistory(QString filePath, QObject *parent = nullptr);
    ~UndoHistory() override;

    [[nodiscard]] static UndoHistory &shared();
    // undo-history.json in Application Support; empty when there is no such folder.
    [[nodiscard]] static QString defaultFilePath();

    // Opens a checkpoint for a task and returns its id. Writes nothing.
    QUuid begin(std::optional<QUuid> conversationID, const QString &title);
    // Merges one change of the file at `path` into the checkpoint: its first before and latest
    // after are kept. Unknown ids are ignored.
    void record(const QUuid &id, const QString &path, const QString &before, const QString &after, bool created);
    // Adds a note on something the task did that cannot be undone.
    void note(const QUuid &id, const QString &text);
    // Closes the checkpoint, or drops it when it holds nothing, and trims the history.
    void finish(const QUuid &id);

    // The conversation's checkpoints, oldest first; none without a conversation.
    [[nodiscard]] QList<TaskCheckpoint> checkpoints(std::optional<QUuid> conversationID) const;
    // Reverts the conversation's newest finished checkpoint not undone yet, in the files nobody
    // changed since and that lie inside `workspace` (the current Voduzo folder, empty for none).
    // None when there is nothing to undo.
    QCoro::Task<std::optional<UndoReport>> undoLatest(std::optional<QUuid> conversationID, QString workspace);

    // Every checkpoint, oldest first.
    [[nodiscard]] const QList<TaskCheckpoint> &all() const { return m_checkpoints; }
    // Ends once the file has been read and every change made so far is on disk.
    QCoro::Task<> settled();

private:
    QCoro::Task<> load();
    QCoro::Task<> saveLoop();
    void save();
    void trim();
    TaskCheckpoint *find(const QUuid &id);

    QString m_filePath;
    QList<TaskCheckpoint> m_checkpoints;
    // Paths each open checkpoint could not keep a copy of: later changes to them are not undoable
    // either, since the first before is lost.
    QHash<QUuid, QSet<QString>> m_tooLarge;
    bool m_loading = false;
    bool m_saving = false;
    bool m_dirty = false;
    Notifier m_idle;
};
