#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ChatSync;
class CodeSettings;
class GoogleOAuth;
class UserDefaults;
struct GoogleSession;

// What the settings window shows of chat sync and the sign-in, and the deletion of the synced
// chats it starts. The deletion outlives the window: closing it cancels nothing. Main thread.
class SettingsViewModel final : public QObject
{
    Q_OBJECT
    // The "Sync chats across devices" switch.
    Q_PROPERTY(bool syncEnabled READ syncEnabled WRITE setSyncEnabled NOTIFY syncEnabledChanged)
    // A deletion of the synced chats is running.
    Q_PROPERTY(bool isDeletingSyncedChats READ isDeletingSyncedChats NOTIFY deletionChanged)
    // Whether the delete button can be pressed: an account is known and no deletion runs.
    Q_PROPERTY(bool canDeleteSyncedChats READ canDeleteSyncedChats NOTIFY deletionChanged)
    // Why the last deletion failed (red); empty when it did not.
    Q_PROPERTY(QString deletionProblem READ deletionProblem NOTIFY deletionChanged)
    // Chat sync's own trouble (orange); empty when none.
    Q_PROPERTY(QString syncProblem READ syncProblem NOTIFY syncProblemChanged)
    Q_PROPERTY(QString chatSyncFooter READ chatSyncFooter NOTIFY chatSyncFooterChanged)
    // The sheet's appearance: "dark", "light", or "system" to follow the desktop.
    Q_PROPERTY(QString appearance READ appearance NOTIFY appearanceChanged)

public:
    // `defaults` tells whether an AppleScript interpreter is set.
    SettingsViewModel(ChatSync &sync, GoogleOAuth &auth, CodeSettings &codeSettings, UserDefaults &defaults,
                      QObject *parent = nullptr);
    ~SettingsViewModel() override;

    [[nodiscard]] bool syncEnabled() const;
    void setSyncEnabled(bool enabled);
    [[nodiscard]] bool isDeletingSyncedChats() const { return m_deleting; }
    [[nodiscard]] bool canDeleteSyncedChats() const;
    [[nodiscard]] QString deletionProblem() const { return m_deletionProblem.value_or(QString()); }
    [[nodiscard]] QString syncProblem() const;
    [[nodiscard]] QString chatSyncFooter() const;
    [[nodiscard]] QString appearance() const;

    // The confirmed deletion; a second one while it runs does nothing.
    Q_INVOKABLE void deleteSyncedChats();
    QCoro::Task<> deleteSyncedChatsNow();

    // The Voduzo section's footer; Code mode adds why the switch cannot be turned off there.
    // AppleScript is named only where an interpreter can run it.
    Q_INVOKABLE QString voduzoFooter(bool required) const;
    [[nodiscard]] static QString voduzoFooter(bool required, bool appleScript);
    // The Chats section's footer for the session (its e-mail, if any).
    [[nodiscard]] static QString chatSyncFooter(const std::optional<GoogleSession> &session);

Q_SIGNALS:
    void syncEnabledChanged();
    void deletionChanged();
    void syncProblemChanged();
    void chatSyncFooterChanged();
    void appearanceChanged();

private:
    ChatSync &m_sync;
    GoogleOAuth &m_auth;
    CodeSettings &m_codeSettings;
    UserDefaults &m_defaults;
    bool m_deleting = false;
    std::optional<QString> m_deletionProblem;
};
