#include "agents/VoduzoWorkspace.h"

#include "agents/ConfinedFiles.h"
#include "agents/RealPaths.h"
#include "agents/ToolError.h"
#include "core/EscapedNames.h"
#include "core/Log.h"
#include "platform/FolderGrant.h"
#include "platform/HomeFolder.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QVariantMap>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {
const auto folderKey = u"voduzo_folder_bookmark"_s;
const auto extraFoldersKey = u"voduzo_extra_folder_bookmarks"_s;
const auto knownFoldersKey = u"voduzo_known_folder_bookmarks"_s;
constexpr qsizetype knownFoldersLimit = 30;

constexpr QStringView logTag = u"VoduzoWorkspace";

// "~" alone or before "/" is the user's home; "~name" is that account's home. None when the
// account does not exist: such a path never falls back to a folder relative to anything.
std::optional<QString> expandTilde(const QString &path, const QString &home)
{
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return home + rest;
    const auto userHome = HomeFolder::ofUser(user);
    if (!userHome)
        return std::nullopt;
    return *userHome + rest;
}

// A path given from outside, made absolute the way the system would read it.
QString absolute(const QString &path)
{
    return path.startsWith(u'/') ? path : QDir::current().absoluteFilePath(path);
}

// Longer paths are refused before anything is resolved or created: resolving costs grow with the
// length, and a write would make a folder for every component first.
constexpr qsizetype maximumComponents = 4096;

bool isTooLong(const QString &path)
{
    return text::encodedName(path).size() > PATH_MAX || path.count(u'/') > maximumComponents;
}

// The trees of the system itself, refused with everything below them when outside data names a
// folder to work in. Every other folder directly under "/" is refused too, but not what is below.
const char16_t *const systemTrees[] = {
    u"/bin", u"/boot", u"/dev", u"/etc", u"/proc", u"/run", u"/sbin", u"/sys", u"/usr", u"/var/lib", u"/var/log",
};

std::optional<FolderIdentity> identityOf(const QString &folder)
{
    struct stat info {};
    const QByteArray encoded = text::encodedName(folder);
    if (encoded.contains('\0') || ::stat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

// The identity of each folder the user chose or added, by the path it was given as, taken when it
// was chosen. A folder found at that path later must still be the same one.
class FolderPins final
{
public:
    static void pin(const QString &folder)
    {
        const auto identity = identityOf(folder);
        const std::lock_guard lock(s_mutex);
        if (identity)
            s_pins.insert(folder, *identity);
        else
            s_pins.remove(folder);
    }
    static std::optional<FolderIdentity> pinned(const QString &folder)
    {
        const std::lock_guard lock(s_mutex);
        const auto it = s_pins.constFind(folder);
        return it == s_pins.cend() ? std::nullopt : std::optional(*it);
    }

private:
    static inline std::mutex s_mutex;
    static inline QHash<QString, FolderIdentity> s_pins;
};

struct AllowedFolder {
    QString path;
    FolderIdentity identity;
};

// An allowed folder as it is now, with links resolved; none when nothing is there or it is not
// the folder that was chosen under that path.
std::optional<AllowedFolder> allowedFolder(const QString &given)
{
    const QString real = RealPaths::resolved(absolute(given));
    const auto now = identityOf(real);
    if (!now)
        return std::nullopt;
    const auto pinned = FolderPins::pinned(given);
    if (pinned && *pinned != *now)
        return std::nullopt;
    return AllowedFolder{real, *now};
}

std::optional<QVariantMap> knownFolders(const UserDefaults &defaults)
{
    const QVariant stored = defaults.value(knownFoldersKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QByteArray)
            return std::nullopt;
    }
    return map;
}
} // namespace

VoduzoWorkspace::VoduzoWorkspace(UserDefaults &defaults, const PrivateFiles &privateFiles, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_privateFiles(privateFiles)
{
    restore();
    restoreExtraFolders();
}

VoduzoWorkspace::~VoduzoWorkspace() = default;

VoduzoWorkspace &VoduzoWorkspace::shared()
{
    static auto *instance = new VoduzoWorkspace(UserDefaults::shared());
    return *instance;
}

void VoduzoWorkspace::setFolder(const QString &folder)
{
    FolderPins::pin(folder);
    if (m_folder == folder)
        return;
    m_folder = folder;
    Q_EMIT folderChanged();
}

void VoduzoWorkspace::choose(const QString &folder)
{
    setFolder(folder);
    const auto grant = FolderGrant::make(folder);
    if (!grant) {
        logLine(logTag, u"The chosen folder cannot be kept for the next launch."_s, LogLevel::Warning);
        return;
    }
    m_defaults.set(folderKey, *grant);
    rememberKnown(RealPaths::standardized(absolute(folder)), *grant);
}

void VoduzoWorkspace::rememberKnown(const QString &path, const QByteArray &grant)
{
    QVariantMap known = knownFolders(m_defaults).value_or(QVariantMap());
    known.insert(path, grant);
    if (known.size() > knownFoldersLimit) {
        for (auto it = known.begin(); it != known.end(); ++it) {
            if (it.key() != path) {
                known.erase(it);
                break;
            }
        }
    }
    m_defaults.set(knownFoldersKey, known);
}

void VoduzoWorkspace::restore()
{
    const auto grant = m_defaults.data(folderKey);
    if (!grant)
        return;
    const auto resolved = FolderGrant::resolve(*grant);
    if (!resolved) {
        logLine(logTag, u"The saved Voduzo folder is gone or was replaced; no folder is chosen."_s);
        m_defaults.remove(folderKey);
        return;
    }
    setFolder(resolved->path);
    if (resolved->stale)
        choose(resolved->path);
}

void VoduzoWorkspace::restoreExtraFolders()
{
    const auto stored = m_defaults.list(extraFoldersKey);
    if (!stored)
        return;
    const QVariantList &grants = *stored;
    QStringList folders;
    for (const QVariant &grant : grants) {
        if (grant.typeId() != QMetaType::QByteArray)
            return;
    }
    for (const QVariant &grant : grants) {
        if (const auto resolved = FolderGrant::resolve(grant.toByteArray())) {
            FolderPins::pin(resolved->path);
            folders.append(resolved->path);
        }
    }
    if (m_extraFolders != folders) {
        m_extraFolders = folders;
        Q_EMIT extraFoldersChanged();
    }
}

bool VoduzoWorkspace::use(const QString &path)
{
    if (isFolder(path))
        return true;
    if (!path.startsWith(u'/'))
        return false;
    const QFileInfo info(RealPaths::standardized(path));
    if (!info.isDir())
        return false;
    const QString real = info.canonicalFilePath();
    if (real.isEmpty())
        return false;
    if (refusal(real, path)) {
        logLine(logTag, u"Refused to make a system folder, the home folder or one above it, or a private folder "
                        u"the Voduzo folder."_s,
                LogLevel::Warning);
        return false;
    }
    choose(real);
    return true;
}

bool VoduzoWorkspace::isTooBroadToFollow(const QString &realFolder, const QString &home)
{
    if (!realFolder.startsWith(u'/') || RealPaths::isWithin(home, realFolder))
        return true;
    // "/" itself and every folder directly below it.
    if (realFolder.lastIndexOf(u'/') == 0)
        return true;
    if (realFolder.startsWith(u"/lib"_s))
        return true;
    return std::any_of(std::begin(systemTrees), std::end(systemTrees), [&realFolder](const char16_t *tree) {
        return RealPaths::isWithin(realFolder, QString::fromUtf16(tree));
    });
}

std::optional<VoduzoWorkspace::Refusal> VoduzoWorkspace::refusal(const QString &realFolder, const QString &given) const
{
    if (realFolder == u"/"_s)
        return Refusal::Disk;
    // The account's home and $HOME both count as the home folder when they differ.
    const QString environmentHome = RealPaths::resolved(QDir::homePath());
    for (const QString &home : {m_privateFiles.home(), environmentHome}) {
        if (!realFolder.startsWith(u'/') || RealPaths::isWithin(home, realFolder))
            return Refusal::HoldsHome;
    }
    if (isTooBroadToFollow(realFolder, m_privateFiles.home()))
        return Refusal::System;
    if (m_privateFiles.isPrivate(QStringList{realFolder, RealPaths::standardized(absolute(given))}))
        return Refusal::Private;
    return std::nullopt;
}

bool VoduzoWorkspace::isFolder(const QString &path) const
{
    if (m_folder.isEmpty())
        return false;
    return RealPaths::resolved(absolute(m_folder)) == RealPaths::resolved(absolute(path));
}

void VoduzoWorkspace::addFolder(const QString &folder)
{
    const QString resolved = RealPaths::resolved(absolute(folder));
    if (isFolder(resolved))
        return;
    for (const QString &extra : std::as_const(m_extraFolders)) {
        if (RealPaths::resolved(absolute(extra)) == resolved)
            return;
    }
    FolderPins::pin(folder);
    m_extraFolders.append(folder);
    Q_EMIT extraFoldersChanged();

    QVariantList grants;
    for (const QString &extra : std::as_const(m_extraFolders)) {
        if (const auto grant = FolderGrant::make(extra))
            grants.append(*grant);
    }
    m_defaults.set(extraFoldersKey, grants);
}

void VoduzoWorkspace::clearExtraFolders()
{
    if (!m_extraFolders.isEmpty()) {
        m_extraFolders.clear();
        Q_EMIT extraFoldersChanged();
    }
    m_defaults.remove(extraFoldersKey);
}

ConfinedPath VoduzoWorkspace::confine(const QString &path, const QString &folder,
                                      const QStringList &extraFolders, const PrivateFiles &privateFiles)
{
    // Blanks belong to the name ("trail.txt " is not "trail.txt"); only the line break a model
    // may leave after a path is not part of it.
    QString trimmed = path;
    if (trimmed.endsWith(u'\n'))
        trimmed.chop(trimmed.endsWith(u"\r\n"_s) ? 2 : 1);
    // Names are shown escaped, and a shown name leads back to the one it shows; text that is no
    // shown name (a backslash that begins no escape) is the name as written.
    const QString asked = trimmed.contains(u'\\') ? text::unescapedPath(trimmed).value_or(trimmed) : trimmed;
    return confined(asked, trimmed, true, folder, extraFolders, privateFiles);
}

ConfinedPath VoduzoWorkspace::confineReal(const QString &path, const QString &folder,
                                          const QStringList &extraFolders, const PrivateFiles &privateFiles)
{
    return confined(path, path, false, folder, extraFolders, privateFiles);
}

ConfinedPath VoduzoWorkspace::confined(const QString &asked, const QString &given, bool expandsTilde,
                                       const QString &folder, const QStringList &extraFolders,
                                       const PrivateFiles &privateFiles)
{
    // Without a folder every relative path would land in the working folder of the process.
    if (folder.isEmpty())
        throw ToolError::noWorkspace();
    const bool namesFolder = asked.endsWith(u'/') || asked.endsWith(u"/."_s);
    const auto rootFolder = allowedFolder(folder);
    // A Voduzo folder that is gone or was replaced lets nothing in; it is named as it was chosen.
    if (!rootFolder)
        throw ToolError::outsideWorkspace(RealPaths::standardized(absolute(folder)));
    const QString &root = rootFolder->path;

    std::optional<QString> candidate;
    if (asked.isEmpty() || asked == u"."_s)
        candidate = root;
    else if (asked.startsWith(u'/'))
        candidate = asked;
    else if (expandsTilde && asked.startsWith(u'~'))
        candidate = expandTilde(asked, privateFiles.home());
    else
        candidate = root + u'/' + asked;

    if (!candidate || isTooLong(*candidate))
        throw ToolError::outsideWorkspace(root);
    const auto real = RealPaths::location(*candidate);
    if (!real)
        throw ToolError::outsideWorkspace(root);

    std::optional<AllowedFolder> base;
    if (RealPaths::isWithin(*real, root)) {
        base = rootFolder;
    } else {
        for (const QString &extra : extraFolders) {
            if (extra.isEmpty())
                continue;
            const auto allowed = allowedFolder(extra);
            if (allowed && RealPaths::isWithin(*real, allowed->path)) {
                base = allowed;
                break;
            }
        }
    }
    if (!base)
        throw ToolError::outsideWorkspace(root);
    // Private by the name asked for as well as by where it leads.
    if (privateFiles.isPrivate(QStringList{*real, RealPaths::standardized(*candidate)}))
        throw ToolError::privateFile(given);
    return ConfinedPath(*real, base->path, root, base->identity, privateFiles, ConfinedFiles::lookup(),
                        namesFolder);
}

bool VoduzoWorkspace::isInsideGitFolder(const QString &path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return std::any_of(parts.cbegin(), parts.cend(),
                       [](const QString &part) { return part.toLower() == u".git"_s; });
}
