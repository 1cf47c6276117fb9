#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

// Which lines a shortest edit script removes from the old text and inserts into the new one.
struct LineChanges {
    // One flag per old line: true when the line is removed.
    std::vector<bool> removed;
    // One flag per new line: true when the line is inserted.
    std::vector<bool> inserted;

    [[nodiscard]] qsizetype removedCount() const;
    [[nodiscard]] qsizetype insertedCount() const;
};

// Short, readable line diffs of two versions of a text file: "- " and "+ " for changed lines, a
// few unchanged lines around each change, "…" between separate places, and a cut past a limit.
namespace LineDiff {

// The text split at every "\n": a text ending in a newline has an empty last line, and the empty
// text is one empty line. The views point into `text`.
[[nodiscard]] QList<QStringView> lines(const QString &text);

// The lines removed from `before` and inserted into `after`, lines being equal when their texts are.
[[nodiscard]] LineChanges changes(const QString &before, const QString &after);

// The diff of `after` against `before`, showing `context` unchanged lines around every change.
// Once the output passes `limit` characters it ends with "… (diff cut short)\n"; equal texts give
// "(no changes)".
[[nodiscard]] QString render(const QString &before, const QString &after, int context, qsizetype limit);

} // namespace LineDiff
