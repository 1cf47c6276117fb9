#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The file changes of one agent task: each file as it was before the task first touched it and as
// the task last left it, and notes on what the task did that cannot be undone.
struct TaskCheckpoint {
    struct FileChange {
        // The file's absolute path, as the recorder gave it.
        QString path;
        // The whole text before the task first changed the file; empty for a file it created.
        QString before;
        // The whole text after the task's latest change.
        QString after;
        bool created = false;

        bool operator==(const FileChange &) const = default;
    };

    QUuid id;
    std::optional<QUuid> conversationID;
    QString title;
    // When the task began.
    QDateTime date;
    // One entry per path, in the order first recorded.
    QList<FileChange> files;
    QStringList irreversible;
    // False while the task runs.
    bool isFinished = false;
    // When an undo reverted the checkpoint.
    std::optional<QDateTime> undoneAt;

    bool operator==(const TaskCheckpoint &) const = default;
};

// The history file: one compact JSON array of checkpoints. UUIDs are upper-case text, dates the
// seconds since 2001-01-01 00:00:00 UTC, and absent values are left out ("created" only as true).
namespace UndoHistoryFile {

[[nodiscard]] QByteArray encode(const QList<TaskCheckpoint> &checkpoints);
// Every key but "conversationID", "undoneAt" and "created" is required; anything malformed
// gives none.
[[nodiscard]] std::optional<QList<TaskCheckpoint>> decode(const QByteArray &data);

// The checkpoints in the file at `path`; an empty list when it is missing or cannot be decoded.
// Blocks.
[[nodiscard]] QList<TaskCheckpoint> read(const QString &path);
// Replaces the file at `path` in one step, readable by the user alone. Blocks; false on failure.
bool write(const QString &path, const QList<TaskCheckpoint> &checkpoints);

} // namespace UndoHistoryFile
