#pragma once

#include "agents/ConfinedPath.h"

#include <QFile>

#include <sys/stat.h>

// The one way besides confine to make a ConfinedPath: tests use it to pick the lookup and to hand
// the file operations locations confine would never make.
struct ConfinedPathForTests {
    static ConfinedPath withLookup(const ConfinedPath &location, ConfinedLookup lookup)
    {
        return ConfinedPath(location.path(), location.base(), location.workspace(), location.baseIdentity(),
                            location.privateFiles(), lookup, location.namesFolder());
    }

    // The base's identity is whatever is at its path now (none when nothing is).
    static ConfinedPath make(const QString &path, const QString &base, const QString &workspace,
                             const PrivateFiles &privateFiles, ConfinedLookup lookup)
    {
        struct stat info {};
        FolderIdentity identity;
        if (::stat(QFile::encodeName(base).constData(), &info) == 0)
            identity = {quint64(info.st_dev), quint64(info.st_ino)};
        return ConfinedPath(path, base, workspace, identity, privateFiles, lookup);
    }
};
