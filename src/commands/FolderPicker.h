#pragma once

#include "platform/FilePicker.h"

#include <QString>

#include <functional>
#include <optional>

// The panels of Code-mode commands.
namespace FolderPicker {

// The save panel of a conversation exported as Markdown: Markdown files only, the suggested name
// filled in, starting in `folder` when one is given. `chosen` gets the path, with ".md" added when
// the name has no extension, or none when the user cancelled.
void saveMarkdown(const QString &suggestedName, const std::optional<QString> &folder,
                  std::function<void(const std::optional<QString> &path)> chosen,
                  FilePicker &picker = FilePicker::shared());

} // namespace FolderPicker
