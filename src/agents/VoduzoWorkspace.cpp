#include "agents/VoduzoWorkspace.h"

#include "agents/RealPaths.h"
#include "agents/ToolError.h"
#include "core/Log.h"
#include "platform/FolderGrant.h"
#include "platform/HomeFolder.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>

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
    const QVariant stored = m_defaults.value(extraFoldersKey);
    if (!stored.isValid())
        return;
    // A one-element list may come back from the settings file as the element itself.
    const QVariantList grants = stored.typeId() == QMetaType::QVariantList ? stored.toList()
                                                                             : QVariantList{stored};
    QStringList folders;
    for (const QVariant &grant : grants) {
        if (grant.typeId() != QMetaType::QByteArray)
            return;
    }
    for (const QVariant &grant : grants) {
        if (const auto resolved = FolderGrant::resolve(grant.toByteArray()))
            folders.append(resolved->path);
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
    if (real == u"/"_s || real == m_privateFiles.home() || m_privateFiles.isPrivate(real)) {
        logLine(logTag, u"Refused to make the root, home or a private folder the Voduzo folder."_s,
                LogLevel::Warning);
        return false;
    }
    choose(real);
    return true;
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
    // Without a folder every relative path would land in the working folder of the process.
    if (folder.isEmpty())
        throw ToolError::noWorkspace();
    const QString trimmed = path.trimmed();
    const QString root = RealPaths::resolved(absolute(folder));

    std::optional<QString> candidate;
    if (trimmed.isEmpty() || trimmed == u"."_s)
        candidate = root;
    else if (trimmed.startsWith(u'/'))
        candidate = trimmed;
    else if (trimmed.startsWith(u'~'))
        candidate = expandTilde(trimmed, privateFiles.home());
    else
        candidate = root + u'/' + trimmed;

    const auto real = candidate ? RealPaths::location(*candidate) : std::nullopt;
    if (!real)
        throw ToolError::outsideWorkspace(root);

    QString base;
    if (RealPaths::isWithin(*real, root)) {
        base = root;
    } else {
        for (const QString &extra : extraFolders) {
            if (extra.isEmpty())
                continue;
            const QString allowed = RealPaths::resolved(absolute(extra));
            if (RealPaths::isWithin(*real, allowed)) {
                base = allowed;
                break;
            }
        }
    }
    if (base.isEmpty())
        throw ToolError::outsideWorkspace(root);
    if (privateFiles.isPrivate(*real))
        throw ToolError::privateFile(trimmed);
    return ConfinedPath{*real, base, root};
}

bool VoduzoWorkspace::isInsideGitFolder(const QString &path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return std::any_of(parts.cbegin(), parts.cend(),
                       [](const QString &part) { return part.toLower() == u".git"_s; });
}
