#pragma once

#include "agents/ConfinedFiles.h"
#include "core/Cancellation.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Recursive listing of a folder that was opened through ConfinedFiles. Everything below it is
// reached by descriptor, one name at a time, and no link is ever followed, so the walk cannot
// leave the folder whatever is swapped in while it runs. It blocks: callers run it off the main
// thread.
namespace FolderWalk {

struct Entry {
    // The path below the walked folder, "/"-separated.
    QString relative;
    QString name;
    // The relative path as a listing shows it: names with line breaks or bytes that are not UTF-8
    // escaped.
    QString shown;
    // A real folder; a link is never one, whatever it points at.
    bool isFolder = false;
    bool isLink = false;
    // A regular file as the folder lists it (or an entry whose kind could not be read); it may
    // have been replaced since, so whoever opens it checks again.
    bool isFile = false;
    // The open folder that holds the entry and the entry's name as the system gives it, for
    // opening it relative to that folder. Both are valid only while the entry is visited.
    int folder = -1;
    const char *systemName = nullptr;
};

enum class Step { Continue, SkipContents, Stop };

// Visits the entries below `folder`, each folder before its contents, in the order the system
// lists them (nothing is sorted). Hidden entries (names beginning with ".") are neither visited
// nor entered. A folder that cannot be opened is visited but not entered. Returns false when
// `visit` or the token stopped the walk.
bool walk(FileHandle folder, const std::function<Step(const Entry &)> &visit, const CancellationToken &token);

// The lines of a listing: each entry's shown path (escaped as file names are in results), a
// folder's with "/" after it; folders named in
// `skipped` are neither shown nor entered. When `limit` entries are listed the line
// "[stopped at <limit> entries; list a subfolder to see more]" ends it. `shown` gets the entry's
// path below the folder at `folderPath` (its real path). A link is listed by its own name, never
// by where it points: that may be outside the folder, and is not shown.
QStringList list(FileHandle folder, const QString &folderPath, const QSet<QString> &skipped, int limit,
                 const std::function<QString(const QString &path)> &shown,
                 const CancellationToken &token);

} // namespace FolderWalk
