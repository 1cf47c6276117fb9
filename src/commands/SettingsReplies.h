#pragma once

#include "code/CodeSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the settings commands do with their word, and the texts they answer with. Pure.
namespace SettingsReplies {

// A setting's new value (none: nothing changes) and the reply.
template <typename T>
struct Change {
    std::optional<T> value;
    QString reply;
};

// The word of /statusline, /theme, /color and /sandbox: lower-cased, blanks and tabs trimmed.
[[nodiscard]] QString word(const QString &argument);

[[nodiscard]] Change<bool> statusLine(const QString &argument, bool shown);
[[nodiscard]] Change<AppAppearance> theme(const QString &argument, AppAppearance current);
[[nodiscard]] Change<CodeAccent> accent(const QString &argument, CodeAccent current);
[[nodiscard]] Change<SandboxMode> sandbox(const QString &argument, SandboxMode current);

// The commands that need the project, without a Voduzo folder.
[[nodiscard]] QString chooseFolderFirst();
// /add-dir clear; `folder` empty when none is chosen.
[[nodiscard]] QString extraFoldersCleared(const QString &folder);
[[nodiscard]] QString notAFolder(const QString &typed);
// The whole disk or the home folder: `what` is "disk" or "home folder".
[[nodiscard]] QString refused(const QString &what);
// A folder of the system (/etc, /usr, a folder directly under "/"), or a private place.
[[nodiscard]] QString refusedSystemFolder();
[[nodiscard]] QString refusedPrivateFolder();
// The folder added and every folder the agent may use, the Voduzo folder first.
[[nodiscard]] QString folderAdded(const QString &added, const QString &folder, const QStringList &extraFolders,
                                  bool readOnly);

} // namespace SettingsReplies
