#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Names that come from records, the server or files on disk pick files only through these two
// functions, so that no name can reach outside the folder it belongs to.

// The name itself when it is one plain file name: not empty, not "." or "..", and free of "/",
// "\" and NUL. Anything else gives none.
[[nodiscard]] std::optional<QString> safeFileName(const QString &name);

// The path of `name` inside `folder`, when the name is safe and the path, with every symbolic link
// resolved, stays inside the folder. A link that points outside or nowhere gives none; so does a
// folder that does not exist. A name that does not exist yet gives its path inside the folder.
[[nodiscard]] std::optional<QString> fileInside(const QString &folder, const QString &name);

// The whole content of the file `name` inside `folder` (as fileInside() picks it); none when the
// name is not safe or the file cannot be read.
[[nodiscard]] std::optional<QByteArray> readFileInside(const QString &folder, const QString &name);
