/*
 * Turns a path or query from the model into result text: a file's content, a folder listing or
 * search hits. Reading and listing first confine the path, then work on the location that yields;
 * searching hands path, folders and private places to ProjectFiles::search. Empty listings and
 * searches come back as a fixed phrase.
 */
#include "agents/ReadingTools.h"

#include "agents/ConfinedFiles.h"
#include "agents/FolderWalk.h"
#include "agents/TextFiles.h"
#include "agents/ToolError.h"
#include "agents/VoduzoWorkspace.h"
#include "code/ProjectFiles.h"

using namespace Qt::StringLiterals;

namespace ReadingTools {

QString readFile(const QString &path, const QString &folder, const QStringList &extras,
                 const PrivateFiles &privateFiles)
{
    const ConfinedPath location = VoduzoWorkspace::confine(path, folder, extras, privateFiles);
    const TextFiles::Prefix prefix = TextFiles::readPrefix(location, readLimit);
    std::optional<QString> text = TextFiles::decodeShown(prefix);
    if (!text)
        throw ToolError::notText(location.shownName());
    // A file of 250000 bytes ends with "showing the first 200000 of 250000 bytes"; one of exactly
    // 200000 gets no note.
    if (prefix.size > readLimit)
        *text += u"\n\n[truncated: showing the first "_s + QString::number(readLimit) + u" of "_s
            + QString::number(prefix.size) + u" bytes]"_s;
    return *text;
}

QString listFiles(const std::optional<QString> &path, const QString &folder, const QStringList &extras,
                  const QSet<QString> &skipped, const CancellationToken &token, const PrivateFiles &privateFiles)
{
    const ConfinedPath location = VoduzoWorkspace::confine(path.value_or(QString()), folder, extras, privateFiles);
    FileHandle opened;
    try {
        opened = ConfinedFiles::openFolder(location);
    } catch (const FileError &) {
        // Whatever FileError opening gives, the model is told the folder was not found, with "."
        // standing for an omitted path.
        throw ToolError::notFound(path.value_or(u"."_s));
    }
    const QString base = location.workspace();
    // The closing slash keeps /w/ab from being shortened as if it lay in /w/a. Entries outside the
    // workspace keep their full path.
    const QString basePrefix = base.endsWith(u'/') ? base : base + u'/';
    const QStringList lines = FolderWalk::list(
        std::move(opened), location.path(), skipped, listLimit,
        [&basePrefix](const QString &entry) {
            return entry.startsWith(basePrefix) ? entry.mid(basePrefix.size()) : entry;
        },
        token);
    // A cancelled call throws here rather than pass off the lines gathered so far as the result.
    token.throwIfCancelled();
    return lines.isEmpty() ? u"(empty)"_s : lines.join(u'\n');
}

QString searchFiles(const QString &query, const std::optional<QString> &path, const QString &folder,
                    const QStringList &extras, const CancellationToken &token, const PrivateFiles &privateFiles)
{
    const QStringList hits =
        ProjectFiles::search(query, path.value_or(QString()), folder, extras, searchLimit, privateFiles, token);
    token.throwIfCancelled();
    return hits.isEmpty() ? u"No matches."_s : hits.join(u'\n');
}

} // namespace ReadingTools
