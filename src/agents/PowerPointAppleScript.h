#pragma once

#include <QString>

// AppleScript for Microsoft PowerPoint, quoted to the model as an example.
namespace PowerPointAppleScript {

// Sets the title and body text of one slide of the active presentation.
[[nodiscard]] QString setSlideText(int slideIndex, const QString &title, const QString &body);

} // namespace PowerPointAppleScript
