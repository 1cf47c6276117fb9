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
    };

    explicit PrivateFiles(const Places &places);

    // Built on first use from the system's places, safely under concurrent first use.
    [[nodiscard]] static const PrivateFiles &shared();
    [[nodiscard]] static Places systemPlaces();

    // The user's real home folder, with links resolved.
    [[nodiscard]] const QString &home() const { return m_home; }
    // The private paths, lower-cased, with links resolved.
    [[nodiscard]] const QStringList &paths() const { return m_paths; }

    // Whether a real path is a private path or lies inside one, ignoring letter case.
    [[nodiscard]] bool isPrivate(const QString &path) const;
    // Why a change to this real path must always be asked for (a settings file in the home folder,
    // a file that starts programs at login), or none.
    [[nodiscard]] std::optional<QString> alwaysAsks(const QString &path) const;

private:
    QString m_home;
    QStringList m_paths;
};
