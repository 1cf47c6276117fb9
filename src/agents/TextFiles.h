#pragma once

#include "agents/ConfinedPath.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Reading text files for the agent's tools and the project-file commands: at most a limit of
// bytes, UTF-8 only.
namespace TextFiles {

struct Prefix {
    // At most the limit's worth of the file's first bytes.
    QByteArray bytes;
    // The file's whole size in bytes.
    qint64 size = 0;
};

// Opens the location through ConfinedFiles (pipes and devices are refused) and reads at most
// `limit` bytes. A folder or an unreadable file throws FileError; a link on the way throws
// ToolError::outsideWorkspace.
[[nodiscard]] Prefix readPrefix(const ConfinedPath &location, qint64 limit);

// The whole content of a regular file of at most `maximumSize` bytes; none for a bigger file or
// anything that is not a regular file. Throws as readPrefix does.
[[nodiscard]] std::optional<QByteArray> readSmallFile(const ConfinedPath &location, qint64 maximumSize);

// The same for the regular file `name` in the open folder `folder` (what a walk of the folder
// lists), read into `buffer`, which the caller keeps from one file to the next so that its memory
// is reused; the view is valid until the buffer next changes. None when the name is a link (never
// followed), is not a regular file (a pipe or a device is not waited on), is bigger, or cannot be
// opened or read.
[[nodiscard]] std::optional<QByteArrayView> readSmallFileIn(int folder, const char *name, qint64 maximumSize,
                                                           QByteArray &buffer);

// The bytes as UTF-8 text, or none when they are not. A byte-order mark is kept as a character.
[[nodiscard]] std::optional<QString> decode(QByteArrayView bytes);

// The first bytes of a text file as text. A character cut at the end, or bytes that are not UTF-8
// among the last 3, are dropped (the fewest bytes that leave text); none when the bytes are not
// UTF-8 text otherwise.
[[nodiscard]] std::optional<QString> decodePrefix(QByteArrayView bytes);

// What read_file shows of the bytes read: a cut file as decodePrefix() gives it; of a whole file
// every byte, the ones that are not UTF-8 at its very end (among the last 3) as "\xNN". None when
// the bytes are not UTF-8 text otherwise.
[[nodiscard]] std::optional<QString> decodeShown(const Prefix &prefix);

} // namespace TextFiles
