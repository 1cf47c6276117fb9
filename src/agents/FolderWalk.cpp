#include "agents/FolderWalk.h"

#include "core/EscapedNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace FolderWalk {
namespace {
// Each open level holds a descriptor; past this depth folders are shown but not entered, so a
// pathological tree cannot exhaust the process's descriptors.
constexpr std::size_t maximumDepth = 128;

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

struct Level {
    DirPtr dir;
    QString prefix; // the level's path below the walked folder, with a trailing "/", or empty
    QString shownPrefix; // the same, escaped
};

DirPtr openDir(int fd)
{
    if (fd < 0)
        return nullptr;
    DIR *dir = ::fdopendir(fd);
    if (!dir)
        ::close(fd);
    return DirPtr(dir);
}

// None for a folder on another mount than its parent's: a mount point is not entered.
DirPtr openChild(DIR *parent, const char *name)
{
    const int fd = ::openat(::dirfd(parent), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !ConfinedFiles::onSameMount(::dirfd(parent), fd)) {
        ::close(fd);
        return nullptr;
    }
    return openDir(fd);
}

void classify(DIR *dir, const dirent *item, Entry &entry)
{
    unsigned char type = item->d_type;
    if (type == DT_UNKNOWN) {
        struct stat info {};
        // An entry whose kind cannot be read counts as a file.
        if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(info.st_mode)   ? DT_DIR
                : S_ISLNK(info.st_mode)    ? DT_LNK
                : S_ISREG(info.st_mode)    ? DT_REG
                                           : DT_FIFO; // any other kind: nothing to read
        else
            type = DT_REG;
    }
    entry.isFolder = type == DT_DIR;
    entry.isLink = type == DT_LNK;
    entry.isFile = type == DT_REG;
}
} // namespace

bool walk(FileHandle folder, const std::function<Step(const Entry &)> &visit, const CancellationToken &token)
{
    std::vector<Level> stack;
    DirPtr top = openDir(folder.release());
    if (!top)
        return true;
    stack.push_back({std::move(top), QString(), QString()});
    while (!stack.empty()) {
        if (token.isCancelled())
            return false;
        Level &level = stack.back();
        const dirent *item = ::readdir(level.dir.get());
        if (!item) {
            stack.pop_back();
            continue;
        }
        if (item->d_name[0] == '.')
            continue;
        Entry entry;
        entry.name = text::decodedName(item->d_name);
        entry.relative = level.prefix + entry.name;
        entry.shown = level.shownPrefix + text::escapedName(item->d_name);
        classify(level.dir.get(), item, entry);
        entry.folder = ::dirfd(level.dir.get());
        entry.systemName = item->d_name;
        const Step step = visit(entry);
        if (step == Step::Stop)
            return false;
        if (step == Step::Continue && entry.isFolder && stack.size() < maximumDepth) {
            if (DirPtr child = openChild(level.dir.get(), item->d_name))
                stack.push_back({std::move(child), entry.relative + u'/', entry.shown + u'/'});
        }
    }
    return true;
}

QStringList list(FileHandle folder, const QString &folderPath, const QSet<QString> &skipped, int limit,
                 const std::function<QString(const QString &path)> &shown,
                 const CancellationToken &token)
{
    QStringList lines;
    const QString prefix = folderPath.endsWith(u'/') ? folderPath : folderPath + u'/';
    walk(
        std::move(folder),
        [&](const Entry &entry) {
            if (entry.isFolder && skipped.contains(entry.name))
                return Step::SkipContents;
            QString line = shown(prefix + entry.relative);
            // The entry's own path, whose names were read as bytes, when that is what is shown.
            if (!line.endsWith(entry.relative))
                line = text::escapedPath(line);
            else
                line = text::escapedPath(line.chopped(entry.relative.size())) + entry.shown;
            if (entry.isFolder)
                line += u'/';
            lines.append(std::move(line));
            if (lines.size() >= limit) {
                lines.append(u"[stopped at "_s + QString::number(limit)
                             + u" entries; list a subfolder to see more]"_s);
                return Step::Stop;
            }
            return Step::Continue;
        },
        token);
    return lines;
}

} // namespace FolderWalk
