#pragma once

#include "agents/ConfinedPath.h"
#include "agents/PrivateFiles.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

// The folder the agent's tools work in (the Voduzo folder) and the further folders the user added,
// kept across launches as folder grants in the user defaults; and the rule that turns any path a
// model writes into a real location inside them, or refuses it.
//
// The instance lives on the main thread. The static members keep no state and may run anywhere.
class VoduzoWorkspace final : public QObject
{
    Q_OBJECT
    // The Voduzo folder as it was chosen or restored; empty when none is chosen.
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    // Further folders the tools may reach, in the order they were added.
    Q_PROPERTY(QStringList extraFolders READ extraFolders NOTIFY extraFoldersChanged)

public:
    // Restores the folder and the extra folders saved in `defaults`.
    explicit VoduzoWorkspace(UserDefaults &defaults, const PrivateFiles &privateFiles = PrivateFiles::shared(),
                             QObject *parent = nullptr);
    ~VoduzoWorkspace() override;

    [[nodiscard]] static VoduzoWorkspace &shared();

    [[nodiscard]] const QString &folder() const { return m_folder; }
    [[nodiscard]] bool hasFolder() const { return !m_folder.isEmpty(); }
    [[nodiscard]] const QStringList &extraFolders() const { return m_extraFolders; }

    // Makes `folder` the Voduzo folder and saves it (when a grant can be made) and remembers it
    // among the known folders.
    void choose(const QString &folder);
    // Follows a folder named by outside data (a terminal chat's folder): makes it the Voduzo folder
    // when it is an existing folder given by an absolute path, not too broad to follow (see
    // isTooBroadToFollow) and not a private place. Returns whether it is the Voduzo folder now.
    bool use(const QString &path);
    // Whether a folder (a real path) is one that outside data may not make the Voduzo folder: the
    // home folder or a folder above it, any folder directly under "/", or a folder of the system's
    // own trees (/etc, /usr, /var/lib and the like) or below one.
    [[nodiscard]] static bool isTooBroadToFollow(const QString &realFolder, const QString &home);
    // Why a folder may not become one the agent works in when it is named by outside data or
    // typed: the whole disk, a folder that holds the home folder (the account's or $HOME), a
    // folder of the system, or a private place.
    enum class Refusal { Disk, HoldsHome, System, Private };
    // `realFolder` is the folder with links resolved, `given` the path it was named by.
    [[nodiscard]] std::optional<Refusal> refusal(const QString &realFolder, const QString &given) const;
    // Whether `path` names the current Voduzo folder (both with links resolved).
    [[nodiscard]] bool isFolder(const QString &path) const;
    // Adds a further folder, unless it is the Voduzo folder or already listed.
    void addFolder(const QString &folder);
    void clearExtraFolders();

    // Turns a path as a model or the user wrote it (relative to the Voduzo folder, absolute, or
    // starting with "~"), names shown as text::escapedPath() shows them, into its real location: the
    // escapes are read here, once. Throws ToolError::outsideWorkspace (naming the Voduzo folder)
    // when that location is not inside the Voduzo folder or an extra folder, cannot be found, or the
    // path is longer than the system's paths; also when a folder is no longer the one chosen or
    // added under its path. Throws ToolError::privateFile when the path as asked or its real
    // location is a private place.
    [[nodiscard]] static ConfinedPath confine(const QString &path, const QString &folder,
                                              const QStringList &extraFolders,
                                              const PrivateFiles &privateFiles = PrivateFiles::shared());
    // The same for a path the system gave (a recorded file, a file found in a folder, a path git
    // printed), absolute or relative to the Voduzo folder: taken as it is, no escape read, no "~"
    // expanded, no line break dropped.
    [[nodiscard]] static ConfinedPath confineReal(const QString &path, const QString &folder,
                                                  const QStringList &extraFolders,
                                                  const PrivateFiles &privateFiles = PrivateFiles::shared());
    // Whether any component of the path is ".git", ignoring letter case.
    [[nodiscard]] static bool isInsideGitFolder(const QString &path);

Q_SIGNALS:
    void folderChanged();
    void extraFoldersChanged();

private:
    // `asked` is the path to resolve, `given` the path as it came, named when it is private.
    [[nodiscard]] static ConfinedPath confined(const QString &asked, const QString &given, bool expandsTilde,
                                               const QString &folder, const QStringList &extraFolders,
                                               const PrivateFiles &privateFiles);
    void restore();
    void restoreExtraFolders();
    void rememberKnown(const QString &path, const QByteArray &grant);
    void setFolder(const QString &folder);

    UserDefaults &m_defaults;
    const PrivateFiles &m_privateFiles;
    QString m_folder;
    QStringList m_extraFolders;
};
