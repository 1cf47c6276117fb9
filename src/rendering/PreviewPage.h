#pragma once

#include <QString>

// The fixed texts of a generated page's preview.
namespace PreviewPage {

// Put in front of every page: a policy that forbids every network source and every worker. Frames
// of the page inherit it, and no script of the page can lift it.
[[nodiscard]] QString head();

// Installed in measured previews: reports the content height and offers `__setTrim`.
[[nodiscard]] QString fitScript();

// The script that asks the page to trim itself to its content, or not.
[[nodiscard]] QString trimCall(bool trim);

} // namespace PreviewPage
