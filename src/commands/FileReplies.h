#pragma once

#include <QString>
#include <QStringList>

// The replies of /files, /read and /search, built from what the project files gave. Pure; any thread.
namespace FileReplies {

inline constexpr int listLimit = 200;
inline constexpr int lineLimit = 300;
inline constexpr int matchLimit = 60;

[[nodiscard]] QString chooseFolderFirst();
[[nodiscard]] QString whichFile();
[[nodiscard]] QString searchForWhat();

// The title in bold, then the entries in a text block, or "(empty)".
[[nodiscard]] QString listing(const QString &title, const QStringList &entries);
// The file's first 300 lines numbered to one width, tabs as four spaces, and how many more there are.
[[nodiscard]] QString numbered(const QString &name, const QString &text);
// The count of found lines (notes, which start with "[", left out), then every line in a text block.
[[nodiscard]] QString matches(const QString &query, const QStringList &lines);

} // namespace FileReplies
