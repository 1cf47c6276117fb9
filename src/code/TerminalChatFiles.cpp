/*
 * Lists, reads, writes and deletes conversation files, each named after its conversation's id.
 * Listing goes by what a file contains, whatever its name, while reading by id demands that name
 * and content agree. Writing merges into the object already on disk before the file is replaced.
 * Reading problems give empty results; a failed deletion throws.
 */
#include "code/TerminalChatFiles.h"

#include "code/SharedFile.h"
#include "core/Errors.h"
#include "core/Json.h"
#include "core/Uuid.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TerminalChatFiles {
namespace {
QString pathOf(const QUuid &id, const QString &folder)
{
    return folder + u'/' + fileName(id);
}

std::optional<TerminalChat> readPath(const QString &path)
{
    const auto data = SharedFile::read(path, SharedFile::Links::Refuse);
    return data ? TerminalChat::fromJsonData(*data) : std::nullopt;
}
} // namespace

QString fileName(const QUuid &id)
{
    return uuidText(id) + u".json"_s;
}

QList<TerminalChat> list(const QString &folder)
{
    QList<TerminalChat> chats;
    // Names that start with a dot are listed too; the suffix test and readPath do the selecting.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (!entries.fileName().endsWith(u".json"_s))
            continue;
        if (auto chat = readPath(path))
            chats.append(std::move(*chat));
    }
    std::stable_sort(chats.begin(), chats.end(),
                     [](const TerminalChat &a, const TerminalChat &b) { return a.updated > b.updated; });
    return chats;
}

std::optional<TerminalChat> read(const QUuid &id, const QString &folder)
{
    // A file whose content names another conversation is not this one: writing it back would
    // make a second file.
    auto chat = readPath(pathOf(id, folder));
    if (chat && chat->id != id)
        return std::nullopt;
    return chat;
}

void write(const TerminalChat &chat, const QString &folder, bool evenIfEmpty)
{
    if (chat.turns.isEmpty() && !evenIfEmpty)
        return;
    SharedFile::makeFolders(folder);
    const QString path = pathOf(chat.id, folder);

    // The terminal app may know keys we do not: they stay. "turns" is replaced whole.
    QJsonObject merged = chat.toJson();
    // Our keys are laid over those on disk: {"x":1,"title":"A"} with our title "B" keeps x and
    // gets "B". When there is no file, or it holds no JSON object, our keys are written alone.
    if (const auto existing = SharedFile::read(path, SharedFile::Links::Refuse)) {
        if (auto onDisk = json::parseObject(*existing)) {
            for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
                onDisk->insert(it.key(), it.value());
            merged = std::move(*onDisk);
        }
    }
    SharedFile::writeAtomically(path, QJsonDocument(merged).toJson(QJsonDocument::Compact), 0600);
}

void remove(const QUuid &id, const QString &folder)
{
    const QString path = pathOf(id, folder);
    // unlink acts on the name itself, so a link at this path is removed and its target stays.
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        throw FileError(u"delete"_s, fileName(id), errno);
}

} // namespace TerminalChatFiles
