#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The folder of generated pictures and videos and of the photos attached to messages. Records name
// these files; a name reaches the disk only through filePath(), so it can never leave the folder.
namespace GeneratedImageStore {

// <Application Support>/images, created on every call (a failure to create it is ignored); none
// when the system reports no Application Support folder.
[[nodiscard]] std::optional<QString> folder();

// The path of the media file `name`: none without a folder, or when the name is not one plain file
// name inside it (a path separator, "..", a link pointing out of the folder).
[[nodiscard]] std::optional<QString> filePath(const QString &name);

// The bytes of the media file `name`; none when it has no path or cannot be read.
[[nodiscard]] std::optional<QByteArray> read(const QString &name);

// Removes the media file `name`; does nothing when there is no such file or it cannot be removed.
void deleteFile(const QString &name);

} // namespace GeneratedImageStore
