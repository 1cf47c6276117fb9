#include "code/CodeMemory.h"

#include "code/SharedFile.h"
#include "code/TerminalChatStore.h"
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
constexpr qsizetype blockLimit = 20'000;

std::optional<QString> utf8Text(const QByteArray &data)
{
    // Stateless: a sequence cut off at the end is an error, not something to wait for.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> readText(const QString &path, SharedFile::Links links)
{
    const auto data = SharedFile::read(path, links);
    return data ? utf8Text(*data) : std::nullopt;
}

bool somethingAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The global file is the user's own and may be a link into their dotfiles: it is written where
// the link leads. Any other memory file that is a link is refused when written.
QString writtenPath(const QString &file, const TerminalChatStore &store)
{
    const QFileInfo info(file);
    if (info.isSymLink() && QFileInfo(file).absoluteFilePath() == QFileInfo(globalURL(store)).absoluteFilePath()) {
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

QString projectURL(const QString &projectFolder)
{
    return QDir(projectFolder).filePath(memoryName);
}

QList<LabelledFile> files(const QString &projectFolder, const TerminalChatStore &store)
{
    QList<LabelledFile> found;
    if (auto text = readText(globalURL(store), SharedFile::Links::Follow); text && !text->isEmpty()) {
        found.append({sharesTerminalNotes(store) ? u"~/.vantry/VANTRY.md"_s : u"Vantry's own VANTRY.md"_s,
                      std::move(*text)});
    }
    if (!projectFolder.isEmpty()) {
        if (auto text = readText(projectURL(projectFolder), SharedFile::Links::Refuse); text && !text->isEmpty())
            found.append({memoryName, std::move(*text)});
    }
    return found;
}

QString contextBlock(const QString &projectFolder, const TerminalChatStore &store)
{
    QStringList blocks;
    const QList<LabelledFile> labelled = files(projectFolder, store);
    for (const LabelledFile &file : labelled) {
        blocks.append(u"<memory file=\""_s + file.name + u"\">\n"_s + text::graphemePrefix(file.text, blockLimit)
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
        const auto data = SharedFile::read(path, SharedFile::Links::Refuse);
        if (!data)
            throw FileError(u"read"_s, memoryName, u"it is not a readable file"_s);
        const auto existing = utf8Text(*data);
        if (!existing)
            throw FileError(u"add the note to"_s, memoryName, u"it is not UTF-8 text"_s);
        text = *existing;
    }
    if (!text.endsWith(u'\n'))
        text += u'\n';
    text += u"- "_s + trimmed + u'\n';
    SharedFile::writeAtomically(path, text.toUtf8(), std::nullopt);
}

void create(const QString &file, const TerminalChatStore &store)
{
    const QString path = writtenPath(file, store);
    if (somethingAt(file) || somethingAt(path))
        return;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileError(u"create the folder"_s, QFileInfo(folder).fileName(), u"it could not be made"_s);
    SharedFile::writeAtomically(path, heading.toUtf8(), std::nullopt);
}

} // namespace CodeMemory
