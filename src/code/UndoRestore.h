#pragma once

#include "code/TaskCheckpoint.h"

#include <QList>
#include <QString>
#include <QStringList>

// The result of one undo.
struct UndoReport {
    struct Skipped {
        // The file's name (the last component of its path).
        QString name;
        // Why it was left alone.
        QString reason;

        bool operator==(const Skipped &) const = default;
    };

    QString title;
    // Names of the files that now hold their earlier state, in the order of the checkpoint's files.
    QStringList restored;
    QList<Skipped> skipped;
    // The checkpoint's notes on what cannot be undone.
    QStringList irreversible;

    bool operator==(const UndoReport &) const = default;
};

namespace UndoRestore {

// Puts back the earlier state of each file that still holds the state the task left, inside
// `workspace` (the current Voduzo folder; empty when none is chosen). Files changed since are left
// alone. Entries that name the same file through different paths are restored as one, from the
// state before their first change. Blocks: call it off the main thread. Fills every field of the
// report but the title and the notes.
[[nodiscard]] UndoReport restore(const QList<TaskCheckpoint::FileChange> &files, const QString &workspace);

} // namespace UndoRestore
