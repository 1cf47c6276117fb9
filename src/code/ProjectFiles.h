#pragma once

#include "agents/TextFiles.h"
#include "core/Cancellation.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Reading, listing and searching the files of the project folder for the Code-mode commands and
// the agent's tools, always inside the Voduzo folder (the root) and its extra folders: every path
// is confined by the workspace first, and its refusals are thrown as they are. Failures are
// ToolErrors, whose texts are shown as they are. Every function blocks on the file system; callers
// on the main thread run them off it.
namespace ProjectFiles {

inline constexpr qint64 readLimit = 200000;

// Folder names that are never listed, searched or entered (compared exactly).
[[nodiscard]] const QSet<QString> &skipped();

// The first bytes of a text file that a command reads, as text (TextFiles::decodeShown), without a
// leading byte-order mark: it marks the encoding and is no part of the text. None when the bytes
// are not UTF-8.
[[nodiscard]] std::optional<QString> decodeText(const TextFiles::Prefix &prefix);

// The text of one file, its first 200,000 bytes at most (a character the cut would split is left
// out) and then a line saying how much was shown. Throws notFound with `path` when nothing can be
// read, notText with `path` when the bytes are not UTF-8.
[[nodiscard]] QString read(const QString &path, const QString &root, const QStringList &extras);
// The same file's first 200,000 bytes as they are, and its whole size; throws as read() does when
// the path is refused or nothing can be read.
[[nodiscard]] TextFiles::Prefix readBytes(const QString &path, const QString &root, const QStringList &extras);

// A path as the user sees it: relative to the root when it lies below it, else "~/..." below the
// user's home folder, else absolute; both sides with links resolved.
[[nodiscard]] QString display(const QString &file, const QString &root);
// The same with the home folder given (a real path).
[[nodiscard]] QString display(const QString &file, const QString &root, const QString &home);
// A confined location as the user sees it, from the real path confine found: nothing is resolved
// again, so a link swapped in since cannot change the file it names.
[[nodiscard]] QString display(const ConfinedPath &location);

// The lines containing `query`, ignoring letter case, in the files below `path` (the root when
// empty): "<shown path>:<line number>: <line trimmed, first 200 characters>". At most 3,000 files,
// none over 999,999 bytes or not UTF-8; when `limit` hits are found "[stopped at <limit> matches]"
// ends them. Cancelling the token ends the search with the hits so far. An empty query finds
// nothing and checks nothing.
[[nodiscard]] QStringList search(const QString &query, const QString &path, const QString &root,
                                 const QStringList &extras, int limit, const CancellationToken &token = {});
// The same with the private places given rather than the system's.
[[nodiscard]] QStringList search(const QString &query, const QString &path, const QString &root,
                                 const QStringList &extras, int limit, const PrivateFiles &privateFiles,
                                 const CancellationToken &token = {});

// The entries below `path` (the root when empty), shown as display() makes them, folders with
// "/" after them; at `limit` entries "[stopped at <limit> entries; list a subfolder to see more]"
// ends them. Throws notFound with `path` (or ".") when it is not a folder that can be listed.
[[nodiscard]] QStringList list(const QString &path, const QString &root, const QStringList &extras, int limit,
                               const CancellationToken &token = {});

} // namespace ProjectFiles
