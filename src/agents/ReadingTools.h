#pragma once

#include "agents/PrivateFiles.h"
#include "core/Cancellation.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The blocking bodies of the reading tools (read_file, list_files, search_files): given the
// decoded arguments, the Voduzo folder and the extra folders, they return the result text for the
// model or throw. The executor runs them off the main thread.
namespace ReadingTools {

inline constexpr qint64 readLimit = 200000;
inline constexpr int listLimit = 400;
inline constexpr int searchLimit = 80;

[[nodiscard]] QString readFile(const QString &path, const QString &folder, const QStringList &extras,
                               const PrivateFiles &privateFiles = PrivateFiles::shared());
[[nodiscard]] QString listFiles(const std::optional<QString> &path, const QString &folder,
                                const QStringList &extras, const QSet<QString> &skipped,
                                const CancellationToken &token,
                                const PrivateFiles &privateFiles = PrivateFiles::shared());
[[nodiscard]] QString searchFiles(const QString &query, const std::optional<QString> &path, const QString &folder,
                                  const QStringList &extras, const CancellationToken &token,
                                  const PrivateFiles &privateFiles = PrivateFiles::shared());

} // namespace ReadingTools
