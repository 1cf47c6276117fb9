/*
 * Reads, lists and searches files on behalf of commands and tools, with each path given by the
 * caller first confined to the workspace. A confined location is opened once, and its type is
 * taken from the open handle before it is read or walked. search walks a folder through open
 * handles, tracks which folders hold private places, and confines links again before reading them.
 * Paths in results go through shown, which expects real paths on both sides.
 */
#include "code/ProjectFiles.h"

#include "agents/CaselessScan.h"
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
#include <QHash>

#include <sys/stat.h>

#include <climits>
#include <optional>

using namespace Qt::StringLiterals;

namespace ProjectFiles {
namespace {
// Upper bound on the files one search visits, counting those it then refuses or cannot read.
constexpr int searchedFilesLimit = 3000;
constexpr qint64 searchedFileSize = 999999;
constexpr qsizetype hitLineLength = 200;

QString realPathOf(const QString &path)
{
    // A relative path is taken from the process's current directory, not from the workspace root.
    const QString absolute = path.startsWith(u'/') ? path : QDir::current().absoluteFilePath(path);
    return RealPaths::resolved(RealPaths::standardized(absolute));
}

// `file` and `root` are real paths.
QString shown(const QString &file, const QString &root, const QString &home)
{
    // The trailing slash keeps a sibling out: with the root /a/app, the file /a/app2/x must not
    // count as lying below it.
    const QString rootPrefix = root.endsWith(u'/') ? root : root + u'/';
    if (file.startsWith(rootPrefix) && file.size() > rootPrefix.size())
        return file.mid(rootPrefix.size());
    // With "/" as home every absolute path would lie within it, so "~" is not used then. With the
    // home /home/u, /home/u/x becomes "~/x".
    if (home != u"/"_s && RealPaths::isWithin(file, home))
        return u'~' + file.mid(home.size());
    return file;
}

const QString &realHome()
{
    // Resolved on first use and kept for the life of the process.
    static const QString home = realPathOf(HomeFolder::real());
    return home;
}

// An opened place and whether it is a folder. The handle is moved into the walk, so it can be used
// for one walk.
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
        // Asks the open descriptor rather than the path, so the answer is about the very thing
        // that was opened, even if the path has been replaced since.
        if (::fstat(opened.handle.fd(), &info) != 0)
            return std::nullopt;
        opened.isFolder = S_ISDIR(info.st_mode);
        return opened;
    } catch (const FileError &) {
        // Only file errors become "nothing there"; other exceptions go on to the caller.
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

// Adds the lines of `text` that contain `needle` (lower-cased) ignoring letter case to `hits`, as
// "<shown path>:<line number>: <line>", until `limit` hits; then the line saying so ends them and
// it returns true.
template <typename ShownPath>
bool addHits(const QString &text, const QString &needle, const ShownPath &shownPath, int limit, QStringList &hits)
{
    // A quick test of the whole text, so files without a match are not split into lines and their
    // shown path is not worked out. A needle containing a line break can pass here but matches no
    // single line below.
    if (!text.toLower().contains(needle))
        return false;
    const QString path = shownPath();
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).toString().toLower().contains(needle))
            continue;
        hits.append(path + u':' + QString::number(i + 1) + u": "_s
                    + text::graphemePrefix(trimmedSpacesAndTabs(lines.at(i)), hitLineLength));
        // Tested after adding, so the note also appears when the file held exactly `limit` matches
        // and nothing more would have followed.
        if (hits.size() >= limit) {
            hits.append(u"[stopped at "_s + QString::number(limit) + u" matches]"_s);
            return true;
        }
    }
    return false;
}

// Where private places are below a walked folder: nowhere, everywhere (it is one), or only in
// some of its entries, each of which is then checked.
enum class Privacy : char { None, All, Some };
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
    // Confining stays outside the try block, so that a refusal reaches the caller as it is and is
    // not reported as a missing file.
    const ConfinedPath location = VoduzoWorkspace::confine(path, root, extras);
    try {
        return TextFiles::readPrefix(location, readLimit);
    } catch (const FileError &) {
        throw ToolError::notFound(path);
    }
}

std::optional<QString> decodeText(const TextFiles::Prefix &prefix)
{
    std::optional<QString> text = TextFiles::decodeShown(prefix);
    if (text && text->startsWith(QChar::ByteOrderMark))
        text->remove(0, 1);
    return text;
}

QString read(const QString &path, const QString &root, const QStringList &extras)
{
    const TextFiles::Prefix prefix = readBytes(path, root, extras);
    std::optional<QString> text = decodeText(prefix);
    if (!text)
        throw ToolError::notText(path);
    // prefix.size is the size of the whole file: one of 250,000 bytes ends with "[truncated: first
    // 200000 of 250000 bytes]".
    if (prefix.size > readLimit)
        *text += u"\n\n[truncated: first "_s + QString::number(readLimit) + u" of "_s + QString::number(prefix.size)
            + u" bytes]"_s;
    return *text;
}

QString display(const QString &file, const QString &root)
{
    return display(file, root, realHome());
}

QString display(const ConfinedPath &location)
{
    return shown(location.path(), location.workspace(), realHome());
}

QString display(const QString &file, const QString &root, const QString &home)
{
    return shown(realPathOf(file), realPathOf(root), home);
}

QStringList search(const QString &query, const QString &path, const QString &root, const QStringList &extras,
                   int limit, const CancellationToken &token)
{
    return search(query, path, root, extras, limit, PrivateFiles::shared(), token);
}

QStringList search(const QString &query, const QString &path, const QString &root, const QStringList &extras,
                   int limit, const PrivateFiles &privateFilesNow, const CancellationToken &token)
{
    const QString needle = query.toLower();
    if (needle.isEmpty())
        return {};
    // The private places looked up once for the whole search rather than once per file.
    const PrivateFiles privateFiles = privateFilesNow.resolvedOnce();
    // Confined with the same resolved private places that the walk below checks against, so the
    // start and the entries follow the same rules.
    const ConfinedPath location = VoduzoWorkspace::confine(path, root, extras, privateFiles);
    std::optional<Location> opened = open(location);
    if (!opened)
        throw ToolError::notFound(path);
    const QString realRoot = realPathOf(root);
    const CaselessScan scan(needle);
    QStringList hits;

    // Whether the hits reached the limit with this file's.
    const auto searchBytes = [&](QByteArrayView bytes, const auto &shownPath) {
        // Tests the raw bytes first, which spares decoding files that cannot match.
        if (!scan.mayContain(bytes))
            return false;
        // Bytes that do not decode as text count as no match, and the search goes on.
        const std::optional<QString> text = TextFiles::decode(bytes);
        return text && addHits(*text, needle, shownPath, limit, hits);
    };
    // A file by its real path, confined again: a link may lead outside or to a private file.
    const auto searchConfined = [&](const QString &file) {
        try {
            const ConfinedPath confined = VoduzoWorkspace::confineReal(file, root, extras, privateFiles);
            const std::optional<QByteArray> bytes = TextFiles::readSmallFile(confined, searchedFileSize);
            return bytes && searchBytes(*bytes, [&] {
                return text::escapedPath(shown(confined.path(), realRoot, realHome()));
            });
        } catch (const VantryError &) {
            // One refused or unreadable file is passed over instead of ending the whole search.
            return false;
        }
    };

    // A single file is searched by its path, and the handle opened above serves just to tell what
    // it is. Whether the limit was reached does not matter with nothing left to search.
    if (!opened->isFolder) {
        if (!token.isCancelled())
            searchConfined(location.path());
        return hits;
    }

    // Every other entry is read through the walk's open folders, with no link on the way, so it
    // lies in the location by construction and needs no resolving; only the private places below
    // the location are checked, and only in the folders that hold one.
    const QString prefix = location.path().endsWith(u'/') ? location.path() : location.path() + u'/';
    // Keyed by folder path relative to the location, with the empty string for the location
    // itself. Only folders that are private or hold something private are stored; a missing key
    // means None. This relies on a folder being visited before its contents.
    QHash<QString, Privacy> privacy;
    if (privateFiles.holdsPrivate(location.path()))
        privacy.insert(QString(), Privacy::Some);
    const auto privacyOf = [&privacy](const FolderWalk::Entry &entry) {
        // With nothing private below the location, no entry needs a parent lookup.
        if (privacy.isEmpty())
            return Privacy::None;
        // Length of the parent's path: "a/b.txt" has 7 characters and "b.txt" 5, leaving 1 for
        // "a". An entry directly in the location gives -1 and uses the empty key.
        const qsizetype parent = entry.relative.size() - entry.name.size() - 1;
        return privacy.value(parent > 0 ? entry.relative.left(parent) : QString(), Privacy::None);
    };
    // One buffer is reused for all files, so bytes read from one file must be searched before the
    // next is read.
    QByteArray buffer;
    int files = 0;
    FolderWalk::walk(
        std::move(opened->handle),
        [&](const FolderWalk::Entry &entry) {
            const Privacy around = privacyOf(entry);
            if (entry.isFolder) {
                // Tested before anything is recorded or counted, so skipped folders cost neither
                // private lookups nor a share of the file limit.
                if (skipped().contains(entry.name))
                    return FolderWalk::Step::SkipContents;
                // Everything below a private folder is private too, so the state is passed down
                // without asking again.
                if (around == Privacy::All) {
                    privacy.insert(entry.relative, Privacy::All);
                } else if (around == Privacy::Some) {
                    const QString folder = prefix + entry.relative;
                    const Privacy inside = privateFiles.isPrivate(folder) ? Privacy::All
                        : privateFiles.holdsPrivate(folder)              ? Privacy::Some
                                                                         : Privacy::None;
                    if (inside != Privacy::None)
                        privacy.insert(entry.relative, inside);
                }
                return FolderWalk::Step::Continue;
            }
            // Counted before the checks below, so links, refused files and unreadable ones also
            // use up the limit and bound the walk.
            ++files;
            bool full = false;
            // A link's target may lie anywhere, so it takes the slower way that resolves and
            // confines it.
            if (entry.isLink) {
                full = searchConfined(location.path() + u'/' + entry.relative);
            } else if (entry.isFile && around != Privacy::All) {
                const QString file = prefix + entry.relative;
                // Refuses private files and paths too long for the system. One UTF-16 unit takes
                // at most three UTF-8 bytes, so the path is encoded and measured only when three
                // times its length exceeds PATH_MAX; with a PATH_MAX of 4096, paths of up to 1365
                // units skip that.
                const bool refused = (around == Privacy::Some && privateFiles.isPrivate(file))
                    || (file.size() * 3 > PATH_MAX && text::encodedName(file).size() > PATH_MAX);
                if (!refused) {
                    const auto bytes =
                        TextFiles::readSmallFileIn(entry.folder, entry.systemName, searchedFileSize, buffer);
                    full = bytes && searchBytes(*bytes, [&] {
                        const QString shownFile = shown(file, realRoot, realHome());
                        // Where the shown path ends with the entry's relative path, that part is
                        // replaced by the form the walk already prepared, and just the part before
                        // it is escaped here.
                        return shownFile.endsWith(entry.relative)
                            ? text::escapedPath(shownFile.chopped(entry.relative.size())) + entry.shown
                            : text::escapedPath(shownFile);
                    });
                }
            }
            return full || files >= searchedFilesLimit ? FolderWalk::Step::Stop : FolderWalk::Step::Continue;
        },
        token);
    return hits;
}

QStringList list(const QString &path, const QString &root, const QStringList &extras, int limit,
                 const CancellationToken &token)
{
    const ConfinedPath location = VoduzoWorkspace::confine(path, root, extras);
    std::optional<Location> opened = open(location);
    // A path that leads to a file is reported as not found as well, since there is nothing to
    // list.
    if (!opened || !opened->isFolder)
        throw ToolError::notFound(path.isEmpty() ? u"."_s : path);
    const QString realRoot = realPathOf(root);
    QStringList lines = FolderWalk::list(
        std::move(opened->handle), location.path(), skipped(), limit,
        [&realRoot](const QString &entry) { return shown(entry, realRoot, realHome()); }, token);
    // Unlike search, which returns what it has so far, a cancelled listing throws, so a partial
    // list is not taken for a complete one.
    token.throwIfCancelled();
    return lines;
}

} // namespace ProjectFiles
