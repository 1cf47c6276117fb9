#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The places no agent tool may read or change, even inside a folder the user chose: sign-ins,
// keys, shell history and this application's own data. Also the files whose change always needs
// the user's approval.
class PrivateFiles final
{
public:
    // Where the private places are; the process-wide list is built from the system's own.
    struct Places {
        // The user's home folder (the account's, from the password database).
        QString home;
        // The terminal app's home folder.
        QString cliHome;
        // The application's id, for the folders named after it.
        QString bundleIdentifier;
        // The user's data folder (~/.local/share); empty when the system reports none.
        QString dataHome;
        // The user's settings folder (~/.config).
        QString configHome;
        // This application's own folders: data, settings, caches.
        QStringList ownFolders;
        // The environment's home folder ($HOME) when it is another folder: the private places
        // below the home folder are private below it too.
        QString environmentHome;
    };

    explicit PrivateFiles(const Places &places);

    // Built on first use from the system's places, safely under concurrent first use.
    [[nodiscard]] static const PrivateFiles &shared();
    [[nodiscard]] static Places systemPlaces();

    // The user's real home folder, with links resolved.
    [[nodiscard]] const QString &home() const { return m_home; }
    // The private paths, lower-cased, with the links they pass now resolved (or when resolvedOnce()
    // made this copy).
    [[nodiscard]] QStringList paths() const;
    // A copy whose private paths are resolved now, once, and kept: for one call that checks many
    // files, so each check does not look at every private place again.
    [[nodiscard]] PrivateFiles resolvedOnce() const;

    // Whether an absolute path is a private place or lies inside one, ignoring letter case. A
    // private place counts both where it is named and where it leads now: a link made there after
    // start-up is followed, and so is a link above it.
    [[nodiscard]] bool isPrivate(const QString &path) const;
    // Whether any of the paths is private; the private places are looked up once for all of them.
    [[nodiscard]] bool isPrivate(const QStringList &paths) const;
    // Whether a private place lies below the folder (an absolute path), ignoring letter case, as
    // isPrivate() counts places. Nothing below a folder that neither is private nor holds a private
    // place is private, so a walk needs to check only below the folders that do.
    [[nodiscard]] bool holdsPrivate(const QString &folder) const;
    // Why a change to this real path must always be asked for (a settings file in the home folder,
    // a file that starts programs at login), or none.
    [[nodiscard]] std::optional<QString> alwaysAsks(const QString &path) const;

private:
    QString m_home;
    // Each private place as named (absolute, standardized), and the same lower-cased.
    QStringList m_entries;
    QStringList m_lowered;
    // The resolved paths a resolvedOnce() copy keeps.
    std::optional<QStringList> m_resolved;
};
