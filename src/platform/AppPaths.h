#pragma once

#include <QString>

// The application's own folders, created on first use. Each gives an empty text when the system
// reports no such location or the folder cannot be created.
namespace AppPaths {

// Application Support: ~/.local/share/Vantry
[[nodiscard]] QString applicationSupport();
// Settings and user defaults: ~/.config/Vantry
[[nodiscard]] QString config();
// Caches: ~/.cache/Vantry
[[nodiscard]] QString cache();

} // namespace AppPaths
