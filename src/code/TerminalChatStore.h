#pragma once

#include "code/TerminalChat.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class UserDefaults;

// The terminal app's conversations as the application sees them: the list, kept current by
// watching the folder, and the one way to open, continue, save and delete them. Inside Flatpak or
// Snap the folder is known only once the user grants it. Main thread.
class TerminalChatStore final : public QObject
{
    Q_OBJECT
    // The conversations folder; empty until it is known or granted.
    Q_PROPERTY(QString conversationsFolder READ conversationsFolder NOTIFY conversationsFolderChanged)
    // The terminal app's home folder; empty until known, and when the user granted the
    // conversations folder itself.
    Q_PROPERTY(QString homeFolder READ homeFolder NOTIFY homeFolderChanged)
    // Confined and not yet granted the folder.
    Q_PROPERTY(bool needsAccess READ needsAccess NOTIFY conversationsFolderChanged)

public:
    // One listed conversation.
    struct Entry {
        QUuid id;
        QString title;
        QDateTime updated;
        QString workspace;
        int exchanges = 0;

        bool operator==(const Entry &) const = default;
        [[nodiscard]] static Entry of(const TerminalChat &chat);
    };

    // What the folder picker of requestAccess shows.
    struct AccessPanel {
        QString startFolder;
        QString buttonTitle;
        QString message;
    };

    // Finds the folder (from the terminal app's home, or inside a sandbox from the grant kept in
    // `defaults`) and starts the first listing.
    explicit TerminalChatStore(UserDefaults &defaults, QObject *parent = nullptr);
    ~TerminalChatStore() override;

    [[nodiscard]] static TerminalChatStore &shared();

    [[nodiscard]] const QList<Entry> &entries() const { return m_entries; }
    [[nodiscard]] const QString &conversationsFolder() const { return m_conversationsFolder; }
    [[nodiscard]] const QString &homeFolder() const { return m_homeFolder; }
    // The conversations folder as the user knows it (home-relative); the terminal app's own
    // default while it is not known.
    [[nodiscard]] QString shownFolder() const;
    [[nodiscard]] bool needsAccess() const { return m_sandboxed && m_conversationsFolder.isEmpty(); }

    // Starts a new listing of the folder; a listing still running is dropped.
    void refresh();

    [[nodiscard]] static AccessPanel accessPanel();
    // Takes the folder the user picked in the access panel (none when cancelled). Returns the text
    // to show when the folder holds no terminal chats; otherwise keeps a grant of it and refreshes.
    std::optional<QString> requestAccess(const std::optional<QString> &pickedFolder);

    // The conversation read from its file; none when there is no folder or the file is gone or
    // unreadable.
    [[nodiscard]] std::optional<TerminalChat> chat(const QUuid &id) const;
    // Listed, or its file exists.
    [[nodiscard]] bool contains(const QUuid &id) const;
    // Adds turns to the conversation as it is on disk now, naming a conversation still called
    // "New conversation" after its first user turn. Throws TerminalChatError or FileError.
    TerminalChat append(const QList<TerminalChat::Turn> &turns, const QUuid &id);
    // Writes the conversation (merged with its file). Throws TerminalChatError or FileError.
    void save(const TerminalChat &chat, bool evenIfEmpty);
    // Deletes the conversation's file. Throws TerminalChatError or FileError.
    void remove(const QUuid &id);

Q_SIGNALS:
    void entriesChanged();
    void conversationsFolderChanged();
    void homeFolderChanged();
    // A listing was applied (whether or not it changed the entries).
    void refreshed();

private:
    bool adopt(const QString &folder);
    void restoreBookmark();
    void watch(const QString &folder);
    void remember(const TerminalChat &chat);
    void setEntries(QList<Entry> entries);
    void setFolders(const QString &homeFolder, const QString &conversationsFolder);
    [[nodiscard]] QString requireFolder() const;
    QCoro::Task<> listEntries(quint64 generation, QString folder);

    UserDefaults &m_defaults;
    const bool m_sandboxed;
    QList<Entry> m_entries;
    QString m_conversationsFolder;
    QString m_homeFolder;
    quint64 m_refreshGeneration = 0;
    QFileSystemWatcher m_watcher;
    // The conversations folder while it is itself watched (not only a folder above it).
    QString m_watchedPath;
    // A burst of folder events starts one listing.
    QTimer m_settle;
};
