/*
 * Relays the state of chat sync, the sign-in and the code settings to the settings sheet. The
 * getters ask the services at the time of the call and the constructor forwards the services'
 * change signals, so the only state kept here is that of the deletion. The deletion is a coroutine
 * that may outlive this object. The footers are built by static functions that take their facts as
 * arguments, with members that look those facts up.
 */
#include "app/SettingsViewModel.h"

#include "account/GoogleOAuth.h"
#include "code/CodeSettings.h"
#include "core/Async.h"
#include "platform/ScriptRunner.h"
#include "sync/ChatSync.h"

#include <QPointer>

using namespace Qt::StringLiterals;

SettingsViewModel::SettingsViewModel(ChatSync &sync, GoogleOAuth &auth, CodeSettings &codeSettings,
                                     UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_sync(sync)
    , m_auth(auth)
    , m_codeSettings(codeSettings)
    , m_defaults(defaults)
{
    connect(&m_sync, &ChatSync::isEnabledChanged, this, &SettingsViewModel::syncEnabledChanged);
    connect(&m_sync, &ChatSync::problemChanged, this, &SettingsViewModel::syncProblemChanged);
    // canDeleteSyncedChats depends on the account too and notifies through deletionChanged, so an
    // account that comes or goes must raise that signal as well.
    connect(&m_sync, &ChatSync::accountUpdated, this, &SettingsViewModel::deletionChanged);
    connect(&m_auth, &GoogleOAuth::sessionChanged, this, &SettingsViewModel::chatSyncFooterChanged);
    connect(&m_codeSettings, &CodeSettings::appearanceChanged, this, &SettingsViewModel::appearanceChanged);
}

SettingsViewModel::~SettingsViewModel() = default;

bool SettingsViewModel::syncEnabled() const
{
    return m_sync.isEnabled();
}

void SettingsViewModel::setSyncEnabled(bool enabled)
{
    m_sync.setEnabled(enabled);
}

bool SettingsViewModel::canDeleteSyncedChats() const
{
    return !m_deleting && m_sync.account().has_value();
}

QString SettingsViewModel::syncProblem() const
{
    return m_sync.problem().value_or(QString());
}

QString SettingsViewModel::chatSyncFooter() const
{
    return chatSyncFooter(m_auth.session());
}

QString SettingsViewModel::appearance() const
{
    return rawValue(m_codeSettings.appearance());
}

void SettingsViewModel::deleteSyncedChats()
{
    // A QCoro task runs as soon as it is called, up to its first suspension, so the flag is
    // already set when a second press arrives.
    if (m_deleting)
        return;
    spawn(deleteSyncedChatsNow(), u"Settings"_s);
}

QCoro::Task<> SettingsViewModel::deleteSyncedChatsNow()
{
    // The sheet may close during the wait and take this object along; no member may be touched
    // after the co_await until this pointer is checked.
    QPointer<SettingsViewModel> self(this);
    m_deleting = true;
    // Raised before the wait so that the button goes dead at once; the text of an earlier failure
    // stays until the new result is in.
    Q_EMIT deletionChanged();
    auto deleting = m_sync.deleteSyncedChats();
    std::optional<QString> problem = co_await std::move(deleting);
    if (!self)
        co_return;
    // A success also clears the text of an earlier failure.
    m_deletionProblem = std::move(problem);
    // Cleared before the signal, so that one notification shows both the result and the end of the
    // run.
    m_deleting = false;
    Q_EMIT deletionChanged();
}

QString SettingsViewModel::voduzoFooter(bool required) const
{
    return voduzoFooter(required, ScriptRunner::osascript(m_defaults).has_value());
}

QString SettingsViewModel::voduzoFooter(bool required, bool appleScript)
{
    QString footer = appleScript
        ? u"Lets the assistant read and edit files in a folder you choose, and run AppleScript you approve, to "
          u"finish a task on its own."_s
        : u"Lets the assistant read and edit files in a folder you choose to finish a task on its own."_s;
    if (required)
        footer += u" Vantry Code always works this way, so it can't be switched off there."_s;
    return footer;
}

QString SettingsViewModel::chatSyncFooter(const std::optional<GoogleSession> &session)
{
    // No session, a session without an e-mail and an empty e-mail all read the same: the sentence
    // goes straight from "sign in to" to "shows them", with no "as" left dangling.
    const bool named = session && session->email && !session->email->isEmpty();
    const QString account = named ? u" as "_s + *session->email : QString();
    return u"Your chats are kept on Vantry's server, as text, so every device you sign in to"_s + account
        + u" shows them. Pictures and files stay on this device. Code and Voduzo sessions stay on this computer."_s;
}
