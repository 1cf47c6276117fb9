#pragma once

#include <QString>

// The terminal app's home folder, where it keeps its chats and global memory file.
namespace VantryHome {

// $VANTRY_HOME when set and not empty (a leading "~" meaning the user's real home), else
// ~/.vantry; the home is always the account's own, never the environment's HOME.
[[nodiscard]] QString cliHome();

} // namespace VantryHome
