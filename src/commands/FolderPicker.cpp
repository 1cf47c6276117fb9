/*
 * Hands the picker's result to the caller as one optional path, completing a name that has no
 * extension.
 */
#include "commands/FolderPicker.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

void FolderPicker::saveMarkdown(const QString &suggestedName, const std::optional<QString> &folder,
                                std::function<void(const std::optional<QString> &path)> chosen, FilePicker &picker)
{
    const FilePicker::Request request{u"Save as Markdown"_s, suggestedName, {u"Markdown (*.md)"_s},
                                      folder.value_or(QString()), {}, {}};
    picker.saveFile(request, [chosen = std::move(chosen)](const QStringList &paths) {
        if (paths.isEmpty()) {
            chosen(std::nullopt);
            return;
        }
        const QString &path = paths.first();
        // Any extension is kept, not just ".md": "notes" becomes "notes.md", while "notes.txt" and
        // "plan.v2" go on unchanged.
        chosen(QFileInfo(path).suffix().isEmpty() ? path + u".md"_s : path);
    });
}
