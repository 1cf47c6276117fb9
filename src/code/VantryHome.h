#pragma once

#include <QString>

// The terminal app's home folder, where it keeps its chats and global memory file.
namespace VantryHome {

// $VANTRY_HOME when set and not empty (a leading "~" standing for the user's real home), else
// ~/.vantry; the home is always the account's own, never the environment's HOME.
[[nodiscard]] QString cliHome();

// Whether the application runs confined by Flatpak or Snap, where the terminal app's folder, git
// and the terminal app itself cannot be reached directly.
[[nodiscard]] bool isSandboxed();

} // namespace VantryHome
