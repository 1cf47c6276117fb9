/*
 * Reads the global and the project notes for the agent, and creates or extends a notes file.
 * Reading has two steps: notesSources turns the store and the folder into plain paths, then
 * contextBlock opens them, following a link only for the global file. Writing first settles the
 * real path with writtenPath, then replaces the whole file through SharedFile::writeAtomically.
 * Readers skip a file that can't be decoded, while append throws on it, since it writes back all
 * it has read.
 */
#include "code/CodeMemory.h"

#include "code/SharedFile.h"
#include "code/TerminalChatStore.h"
#include "code/TranscriptMarkdown.h"
#include "core/Errors.h"
#include "core/Text.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace CodeMemory {
namespace {
const auto memoryName = u"VANTRY.md"_s;
const auto heading = u"# Notes for Vantry\n\n"_s;
// Counted in graphemes by graphemePrefix, whereas notesReadLimit counts bytes of the file.
constexpr qsizetype blockLimit = 20'000;
constexpr qint64 notesReadLimit = 1'000'000;

std::optional<QString> utf8Text(const QByteArray &data)
{
    // Stateless: a sequence cut off at the end is an error, not something to wait for.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(data);
    // The decoder converts only when its result becomes a QString, so the error flag means nothing
    // before the line above has run.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> readText(const QString &path, SharedFile::Links links)
{
    const auto data = SharedFile::read(path, links);
    return data ? utf8Text(*data) : std::nullopt;
}

// The start of a notes file for the agent: a huge file is read only as far as its first megabyte,
// never whole on every run.
struct NotesStart {
    QString text;
    bool cut = false;
};

std::optional<NotesStart> readStart(const QString &path, SharedFile::Links links)
{
    // One byte beyond the limit tells a full file from a cut one: 1,000,000 bytes count as whole,
    // 1,000,001 as cut.
    std::optional<QByteArray> data = SharedFile::read(path, links, notesReadLimit + 1);
    if (!data)
        return std::nullopt;
    const bool cut = data->size() > notesReadLimit;
    if (cut) {
        data->truncate(notesReadLimit);
        // A character cut off by the bound is left out: step back over its continuation bytes
        // and drop its lead byte unless the sequence is whole.
        qsizetype lead = data->size() - 1;
        // Take "€" (E2 82 AC) cut after 82: lead steps back to E2, length is 3, only 2 bytes
        // remain, so both are dropped. A whole "€" leaves 3 bytes and stays. Without this, the
        // strict decoder would reject the entire text over its last character.
        while (lead > 0 && data->size() - lead < 4 && (uchar(data->at(lead)) & 0xC0) == 0x80)
            --lead;
        const uchar first = uchar(data->at(lead));
        const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (data->size() - lead < length)
            data->truncate(lead);
    }
    const std::optional<QString> text = utf8Text(*data);
    if (!text)
        return std::nullopt;
    return NotesStart{*text, cut};
}

bool somethingAt(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for one that leads nowhere, so the link itself is asked
    // about too.
    return info.exists() || info.isSymLink();
}

// The global file is the user's own and may be a link into their dotfiles: it is written where
// the link leads. Any other memory file that is a link is refused when written.
QString writtenPath(const QString &file, const TerminalChatStore &store)
{
    const QFileInfo info(file);
    if (info.isSymLink() && QFileInfo(file).absoluteFilePath() == QFileInfo(globalURL(store)).absoluteFilePath()) {
        // Empty when the link's target doesn't exist; the link's own path is then returned, and
        // somethingAt still finds it there.
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return file;
}
} // namespace

QString globalURL(const TerminalChatStore &store)
{
    if (!store.homeFolder().isEmpty())
        return QDir(store.homeFolder()).filePath(memoryName);
    return QDir(AppPaths::applicationSupport()).filePath(memoryName);
}

bool sharesTerminalNotes(const TerminalChatStore &store)
{
    return !store.homeFolder().isEmpty();
}

QString globalLabel(const TerminalChatStore &store)
{
    return sharesTerminalNotes(store) ? TranscriptMarkdown::abbreviatingHome(globalURL(store))
                                      : u"Vantry's own VANTRY.md"_s;
}

QString projectURL(const QString &projectFolder)
{
    return QDir(projectFolder).filePath(memoryName);
}

QList<LabelledFile> files(const QString &projectFolder, const TerminalChatStore &store)
{
    const NotesSources sources = notesSources(projectFolder, store);
    QList<LabelledFile> found;
    // A missing, undecodable or empty file is left out without an error; one that holds only
    // spaces still counts as text.
    if (auto text = readText(sources.globalPath, SharedFile::Links::Follow); text && !text->isEmpty())
        found.append({sources.globalLabel, std::move(*text)});
    if (!sources.projectPath.isEmpty()) {
        if (auto text = readText(sources.projectPath, SharedFile::Links::Refuse); text && !text->isEmpty())
            found.append({memoryName, std::move(*text)});
    }
    return found;
}

NotesSources notesSources(const QString &projectFolder, const TerminalChatStore &store)
{
    // The label is worked out here as well because it needs the store, which the reading step
    // doesn't get.
    return {globalURL(store), globalLabel(store), projectFolder.isEmpty() ? QString() : projectURL(projectFolder)};
}

QString contextBlock(const QString &projectFolder, const TerminalChatStore &store)
{
    return contextBlock(notesSources(projectFolder, store));
}

QString contextBlock(const NotesSources &sources)
{
    QList<std::pair<QString, NotesStart>> found;
    if (auto start = readStart(sources.globalPath, SharedFile::Links::Follow); start && !start->text.isEmpty())
        found.append({sources.globalLabel, *start});
    if (!sources.projectPath.isEmpty()) {
        if (auto start = readStart(sources.projectPath, SharedFile::Links::Refuse); start && !start->text.isEmpty())
            found.append({memoryName, *start});
    }
    QStringList blocks;
    for (const auto &[name, start] : std::as_const(found)) {
        const QString kept = text::graphemePrefix(start.text, blockLimit);
        // The notice is for text that ends at the byte limit, not at the block limit. A 2 MB ASCII
        // file is read to 1,000,000 characters and kept to 20,000, so it gets none; it appears
        // when the whole megabyte fits in 20,000 graphemes.
        const bool cutUnseen = start.cut && kept.size() == start.text.size();
        blocks.append(u"<memory file=\""_s + name + u"\">\n"_s + kept
                      + (cutUnseen ? u"\n[Only the first 1 MB of this file was read.]"_s : QString())
                      + u"\n</memory>"_s);
    }
    return blocks.join(u"\n\n"_s);
}

void append(const QString &note, const QString &file, const TerminalChatStore &store)
{
    const QString trimmed = note.trimmed();
    if (trimmed.isEmpty())
        return;
    const QString path = writtenPath(file, store);
    SharedFile::makeFolders(QFileInfo(path).absolutePath());

    QString text = heading;
    if (somethingAt(path)) {
        // Links can be refused even for the global file, as writtenPath has already replaced a
        // working link by its target.
        const auto data = SharedFile::read(path, SharedFile::Links::Refuse);
        if (!data)
            throw FileError(u"read"_s, memoryName, u"it is not a readable file"_s);
        const auto existing = utf8Text(*data);
        if (!existing)
            throw FileError(u"add the note to"_s, memoryName, u"it is not UTF-8 text"_s);
        text = *existing;
    }
    // Keeps the note off the end of an unfinished last line: "- a" without a newline becomes "-
    // a", then "- b".
    if (!text.endsWith(u'\n'))
        text += u'\n';
    text += u"- "_s + trimmed + u'\n';
    SharedFile::writeAtomically(path, text.toUtf8(), std::nullopt);
}

void create(const QString &file, const TerminalChatStore &store)
{
    const QString path = writtenPath(file, store);
    // Checks the given path and the resolved one, so neither a link nor the file behind it is
    // replaced by a bare heading.
    if (somethingAt(file) || somethingAt(path))
        return;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileError(u"create the folder"_s, QFileInfo(folder).fileName(), u"it could not be made"_s);
    SharedFile::writeAtomically(path, heading.toUtf8(), std::nullopt);
}

} // namespace CodeMemory
