#pragma once

class QWindow;

// Small helpers over the desktop's windows.
namespace Platform {

// The window the user works in: the focused one, else the first visible one, else the first
// of the application's windows; none without a window.
[[nodiscard]] QWindow *keyWindow();

} // namespace Platform
