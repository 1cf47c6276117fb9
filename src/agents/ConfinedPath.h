#pragma once

#include <QString>

// A location that passed the workspace's confinement: what confine returns and what the confined
// file operations take, so that nothing opens a tool path without confining it first.
struct ConfinedPath {
    // The real location: absolute, every link resolved, names that do not exist yet at the end.
    QString path;
    // The allowed folder that holds it (the Voduzo folder or an extra folder), as a real path.
    QString base;
    // The Voduzo folder's real path, named when a later step refuses the location.
    QString workspace;

    bool operator==(const ConfinedPath &) const = default;

    // The last component of the path.
    [[nodiscard]] QString fileName() const { return path.mid(path.lastIndexOf(u'/') + 1); }
    // The path below the base; empty for the base itself.
    [[nodiscard]] QString relativePath() const
    {
        return path.size() > base.size() ? path.mid(base.endsWith(u'/') ? base.size() : base.size() + 1)
                                         : QString();
    }
};
