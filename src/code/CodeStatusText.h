#pragma once

#include "access/KeyProvider.h"
#include "code/CodeSettings.h"
#include "store/AIModel.h"
#include "store/AppMode.h"

#include <QString>

#include <optional>

// The texts of the Code-mode status line and of the terminal chat bar, built apart from the views
// so that every case can be read without a window.
namespace CodeStatusText {

// Whose key pays for the model, when an own key does.
struct KeySource {
    // The provider whose own key serves the model.
    std::optional<KeyProvider> provider;
    // Own keys serve every model Vor mixes (only Vor gets here).
    bool ownKeysCover = false;
};

// The status line shows in Code mode only, and only when the user switched it on.
[[nodiscard]] bool statusLineShown(AppMode mode, bool switchedOn);

// "<model> · <folder or "no folder"> [· your <provider> key | · your own keys] [· ask | · read-only]".
[[nodiscard]] QString statusLine(AIModel model, const std::optional<QString> &voduzoFolder, const KeySource &key,
                                 SandboxMode sandbox);

// Where a terminal chat works, for its bar.
struct BarLocation {
    // "· working in ~/x" or "· started in ~/y".
    QString text;
    // Whether the chat already works in the Voduzo folder (then no "Work there" button).
    bool inPlace = false;
};

// `workspace` is the chat's stored folder; `isVoduzoFolder` whether it names the current Voduzo
// folder (links resolved). An empty workspace counts as in place.
[[nodiscard]] BarLocation barLocation(const QString &workspace, const std::optional<QString> &voduzoFolder,
                                      bool isVoduzoFolder);

} // namespace CodeStatusText
