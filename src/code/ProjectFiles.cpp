#include "code/ProjectFiles.h"

#include "agents/ConfinedFiles.h"
#include "agents/FolderWalk.h"
#include "agents/RealPaths.h"
#include "agents/TextFiles.h"
#include "agents/ToolError.h"
#include "agents/VoduzoWorkspace.h"
#include "core/EscapedNames.h"
#include "core/Text.h"
#include "platform/HomeFolder.h"

#include <QDir>

#include <sys/stat.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace ProjectFiles {
namespace {
constexpr int searchedFilesLimit = 3000;
constexpr qint64 searchedFileSize = 999999;
constexpr qsizetype hitLineLength = 200;

QString realPathOf(const QString &path)
{
    const QString absolute = path.startsWith(u'/') ? path : QDir::current().absoluteFilePath(path);
    return RealPaths::resolved(RealPaths::standardized(absolute));
}

// `file` and `root` are real paths.
QString shown(const QString &file, const QString &root, const QString &home)
{
    const QString rootPrefix = root.endsWith(u'/') ? root : root + u'/';
    if (file.startsWith(rootPrefix) && file.size() > rootPrefix.size())
        return file.mid(rootPrefix.size());
    if (home != u"/"_s && RealPaths::isWithin(file, home))
        return u'~' + file.mid(home.size());
    return file;
}

const QString &realHome()
{
    static const QString home = realPathOf(HomeFolder::real());
    return home;
}

struct Location {
    FileHandle handle;
    bool isFolder = false;
};

// What is at a confined location, opened; none when nothing readable is there. A link swapped in
// on the way still throws outsideWorkspace.
std::optional<Location> open(const ConfinedPath &location)
{
    try {
        Location opened{ConfinedFiles::openForReading(location)};
        struct stat info {};
        if (::fstat(opened.handle.fd(), &info) != 0)
            return std::nullopt;
        opened.isFolder = S_ISDIR(info.st_mode);
        return opened;
    } catch (const FileError &) {
        return std::nullopt;
    }
}

QString trimmedSpacesAndTabs(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line.at(start) == u' ' || line.at(start) == u'\t'))
        ++start;
    while (end > start && (line.at(end - 1) == u' ' || line.at(end - 1) == u'\t'))
        --end;
    return line.sliced(start, end - start).toString();
}

// At most `limit` files at or below the location, in walk order.
QStringList filesUnder(const ConfinedPath &location, Location opened, int limit, const CancellationToken &token)
{
    if (!opened.isFolder)
        return {location.path()};
    QStringList files;
    const QString prefix = location.path() + u'/';
    FolderWalk::walk(
        std::move(opened.handle),
        [&](const FolderWalk::Entry &entry) {
            if (entry.isFolder)
                return skipped().contains(entry.name) ? FolderWalk::Step::SkipContents : FolderWalk::Step::Continue;
            files.append(prefix + entry.relative);
            return files.size() >= limit ? FolderWalk::Step::Stop : FolderWalk::Step::Continue;
        },
        token);
    return files;
}
} // namespace

const QSet<QString> &skipped()
{
    static const QSet<QString> names{
        u".git"_s,    u"node_modules"_s, u".build"_s, u"build"_s,       u"DerivedData"_s,
        u"Pods"_s,    u"dist"_s,         u".gradle"_s, u".swiftpm"_s,   u".next"_s,
        u"target"_s,  u"__pycache__"_s,  u".venv"_s,  u"venv"_s,        u".idea"_s,
    };
    return names;
}

TextFiles::Prefix readBytes(const QString &path, const QString &root, const QStringList &extras)
{
    const ConfinedPath location = VoduzoWorkspace::confine(path, root, extras);
    try {
        return TextFiles::readPrefix(location, readLimit);
    } catch (const FileError &) {
        throw ToolError::notFound(path);
    }
}

QString read(const QString &path, const QString &root, const QStringList &extras)
{
    const TextFiles::Prefix prefix = readBytes(path, root, extras);
    std::optional<QString> text = TextFiles::decodePrefix(prefix.bytes);
    if (!text)
        throw ToolError::notText(path);
    if (prefix.size > readLimit)
        *text += u"\n\n[truncated: first "_s + QString::number(readLimit) + u" of "_s + QString::number(prefix.size)
            + u" bytes]"_s;
    return *text;
}

QString display(const QString &file, const QString &root)
{
    return display(file, root, realHome());
}

QString display(const QString &file, const QString &root, const QString &home)
{
    return shown(realPathOf(file), realPathOf(root), home);
}

QStringList search(const QString &query, const QString &path, const QString &root, const QStringList &extras,
                   int limit, const CancellationToken &token)
{
    const QString needle = query.toLower();
    if (needle.isEmpty())
        return {};
    // The private places looked up once for the whole search rather than once per file.
    const PrivateFiles privateFiles = PrivateFiles::shared().resolvedOnce();
    const ConfinedPath location = VoduzoWorkspace::confine(path, root, extras, privateFiles);
    std::optional<Location> opened = open(location);
    if (!opened)
        throw ToolError::notFound(path);
    const QString realRoot = realPathOf(root);
    const QStringList files = filesUnder(location, std::move(*opened), searchedFilesLimit, token);

    QStringList hits;
    for (const QString &file : files) {
        if (token.isCancelled())
            break;
        std::optional<QString> text;
        QString shownPath;
        try {
            // The file confined again: a link in the tree may lead outside or to a private file.
            const ConfinedPath confined = VoduzoWorkspace::confine(file, root, extras, privateFiles);
            const std::optional<QByteArray> bytes = TextFiles::readSmallFile(confined, searchedFileSize);
            if (!bytes)
                continue;
            text = TextFiles::decode(*bytes);
            shownPath = text::escapedPath(shown(confined.path(), realRoot, realHome()));
        } catch (const VantryError &) {
            continue;
        }
        if (!text || !text->toLower().contains(needle))
            continue;
        const QList<QStringView> lines = QStringView(*text).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines.at(i).toString().toLower().contains(needle))
                continue;
            hits.append(shownPath + u':' + QString::number(i + 1) + u": "_s
                        + text::graphemePrefix(trimmedSpacesAndTabs(lines.at(i)), hitLineLength));
            if (hits.size() >= limit) {
                hits.append(u"[stopped at "_s + QString::number(limit) + u" matches]"_s);
                return hits;
            }
        }
    }
    return hits;
}

QStringList list(const QString &path, const QString &root, const QStringList &extras, int limit,
                 const CancellationToken &token)
{
    const ConfinedPath location = VoduzoWorkspace::confine(path, root, extras);
    std::optional<Location> opened = open(location);
    if (!opened || !opened->isFolder)
        throw ToolError::notFound(path.isEmpty() ? u"."_s : path);
    const QString realRoot = realPathOf(root);
    QStringList lines = FolderWalk::list(
        std::move(opened->handle), location.path(), skipped(), limit,
        [&realRoot](const QString &entry, bool isLink) {
            return shown(isLink ? RealPaths::resolved(entry) : entry, realRoot, realHome());
        },
        token);
    token.throwIfCancelled();
    return lines;
}

} // namespace ProjectFiles
