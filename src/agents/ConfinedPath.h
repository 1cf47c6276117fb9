#pragma once

#include "agents/PrivateFiles.h"
#include "core/EscapedNames.h"

#include <QString>
#include <QtGlobal>

// How the confined file operations look names up below the allowed folder: by the kernel
// (openat2, resolving beneath the folder with no links at all) where the system offers it, else by
// a walk that opens one folder at a time and refuses each link it meets.
enum class ConfinedLookup { Kernel, DescriptorWalk };

// Which folder a path names: its device and inode. A folder swapped for another one (or for a link
// to another one) at the same path has another identity.
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FolderIdentity &) const = default;
};

// A location that passed the workspace's confinement: what confine returns and what the confined
// file operations take, so that nothing opens a tool path without confining it first. Only confine
// makes one, and nothing changes it afterwards.
class ConfinedPath final
{
public:
    // The real location: absolute, every link resolved, names that do not exist yet at the end.
    [[nodiscard]] const QString &path() const { return m_path; }
    // The allowed folder that holds it (the Voduzo folder or an extra folder), as a real path.
    [[nodiscard]] const QString &base() const { return m_base; }
    // The Voduzo folder's real path, named when a later step refuses the location.
    [[nodiscard]] const QString &workspace() const { return m_workspace; }

    // The last component of the path.
    [[nodiscard]] QString fileName() const { return m_path.mid(m_path.lastIndexOf(u'/') + 1); }
    // The same as results and errors show it, escaped where it needs to be.
    [[nodiscard]] QString shownName() const { return text::escapedPath(fileName()); }
    // The path below the base; empty for the base itself.
    [[nodiscard]] QString relativePath() const
    {
        return m_path.size() > m_base.size() ? m_path.mid(m_base.endsWith(u'/') ? m_base.size() : m_base.size() + 1)
                                             : QString();
    }

    // The base folder as it was when the user chose it; the file operations refuse any other.
    [[nodiscard]] const FolderIdentity &baseIdentity() const { return m_baseIdentity; }
    // The private places the location was checked against; the file operations check again.
    [[nodiscard]] const PrivateFiles &privateFiles() const { return m_privateFiles; }
    [[nodiscard]] ConfinedLookup lookup() const { return m_lookup; }
    // The path was written as a folder's ("notes/" or "notes/."): the file operations take only a
    // folder there.
    [[nodiscard]] bool namesFolder() const { return m_namesFolder; }

private:
    friend class VoduzoWorkspace;
    // Defined only by the tests, to hand the file operations locations confine would never make.
    friend struct ConfinedPathForTests;

    ConfinedPath(QString path, QString base, QString workspace, FolderIdentity baseIdentity,
                 PrivateFiles privateFiles, ConfinedLookup lookup, bool namesFolder = false)
        : m_path(std::move(path))
        , m_base(std::move(base))
        , m_workspace(std::move(workspace))
        , m_baseIdentity(baseIdentity)
        , m_privateFiles(std::move(privateFiles))
        , m_lookup(lookup)
        , m_namesFolder(namesFolder)
    {
    }

    QString m_path;
    QString m_base;
    QString m_workspace;
    FolderIdentity m_baseIdentity;
    PrivateFiles m_privateFiles;
    ConfinedLookup m_lookup;
    bool m_namesFolder = false;
};
