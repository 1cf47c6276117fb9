#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A folder the user granted the application, kept as data that resolves back to the folder: its
// real path and the identity of the folder there (device, file system and inode), so that a folder
// deleted and replaced behind our back, or swapped for a link to somewhere else, is not taken for
// the one the user chose.
namespace FolderGrant {

// The grant of an existing folder; none when the path names no folder.
[[nodiscard]] std::optional<QByteArray> make(const QString &folder);

struct Resolved {
    // The folder's real path now.
    QString path;
    // The folder is the same but its real path changed (a parent moved and a link took its
    // place): the grant still resolves but should be made again.
    bool stale = false;
};

// The folder a grant names; none when the data is not a grant, nothing is at its path any more,
// or what is there now is a different folder.
[[nodiscard]] std::optional<Resolved> resolve(const QByteArray &grant);

} // namespace FolderGrant
