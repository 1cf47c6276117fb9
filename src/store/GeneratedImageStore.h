#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QImageReader;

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

// Writes a generated picture (".png") or video (".mp4") atomically under a new UUID's text and
// returns the file name; none when there is no folder or the write fails (logged).
[[nodiscard]] std::optional<QString> save(const QByteArray &data);
[[nodiscard]] std::optional<QString> saveVideo(const QByteArray &data);
// Stores a picked photo as a JPEG copy (quality 85, at most 1568 pixels on its longer side, turned
// upright) under a new UUID's text + ".jpg"; none when no image could be read or written.
[[nodiscard]] std::optional<QString> saveAttachment(QImageReader &source);
// Removes the media file `name`; does nothing when there is no such file or it cannot be removed.
void deleteFile(const QString &name);

} // namespace GeneratedImageStore
