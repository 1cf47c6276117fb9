#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <optional>

// Files that another program (the terminal app) reads and writes too. Writes replace a file in one
// step, so a reader sees the old or the new content, never half of it; a new file is private to the
// owner before any content reaches it.
namespace SharedFile {

enum class Links { Follow, Refuse };

// The whole content of the regular file at `path`; none when it is missing, unreadable, not a
// regular file or (with Links::Refuse) a symbolic link.
// With `maxBytes`, only that many bytes from the start.
[[nodiscard]] std::optional<QByteArray> read(const QString &path, Links links,
                                             std::optional<qint64> maxBytes = std::nullopt);

// Creates the folder and any missing parent folders, each new one for the owner only (0700).
// Folders that exist keep their permissions. Throws FileError.
void makeFolders(const QString &folder);

// Writes `contents` to a new file beside `path` that then takes its name. With a mode, the file
// gets exactly that mode; without one, an existing file keeps its mode and a new one gets the
// default. A symbolic link at `path` is refused rather than replaced; the folder must exist.
// Throws FileError; the old file stays whole when anything fails.
void writeAtomically(const QString &path, const QByteArray &contents, std::optional<mode_t> mode);

} // namespace SharedFile
