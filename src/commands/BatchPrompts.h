#pragma once

#include "code/ProjectFiles.h"

#include <QString>
#include <QStringList>

#include <optional>

// The prompts file of /batch: reading it (named inside the project, or chosen in the panel) and
// splitting it into prompts, and the batch's texts. Reading blocks; callers on the main thread run
// it off it. The rest is pure.
namespace BatchPrompts {

// The bytes read of a prompts file; a longer file is cut there, at a character boundary, and its
// partial last line dropped, so no cut line ever runs as a prompt.
inline constexpr qint64 readLimit = ProjectFiles::readLimit;

// The file at `path`, confined to the project's folders as the project-file commands confine it.
// Throws the confinement's refusal, ToolError::notFound or ToolError::notText.
[[nodiscard]] QString readNamed(const QString &path, const QString &root, const QStringList &extras);
// A file the user chose in the panel. Throws FileError or ToolError::notText.
[[nodiscard]] QString readChosen(const QString &path);
// The first bytes of a file of `size` bytes as prompts text; none when they are not UTF-8.
[[nodiscard]] std::optional<QString> textOf(const QByteArray &bytes, qint64 size);

// One prompt per line, trimmed of spaces and tabs; blank lines and lines starting with "#" skipped.
[[nodiscard]] QStringList parse(const QString &text);

[[nodiscard]] QString panelButton();
[[nodiscard]] QString panelMessage();
[[nodiscard]] QString shown(const QString &name);
[[nodiscard]] QString noPrompts(const QString &name);
// "Batch 3 of 1200": plain digits.
[[nodiscard]] QString counter(qsizetype index, qsizetype count);
// The count grouped as the user's locale writes numbers.
[[nodiscard]] QString finished(qsizetype count);

} // namespace BatchPrompts
