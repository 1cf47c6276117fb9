#pragma once

#include <QObject>

#include <functional>
#include <memory>

class AuthViewModel;
class ChatWindowState;
class OwnKeyRowsModel;
class SettingsViewModel;

// The models of what a signed-in user sees, each made afresh so that nothing of one sign-in
// reaches the next: the chat window's state for every sign-in (the old one, with its runs, goes
// at sign-out) and the settings sheet's models for every showing of the sheet. A model goes only
// after the view that read it has let it go. Main thread.
class SignedInModels final : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("window/ChatWindowState.h")
    Q_MOC_INCLUDE("app/OwnKeyRowsModel.h")
    Q_MOC_INCLUDE("app/SettingsViewModel.h")
    // The chat window shows; it turns true after the window's state is made and false before
    // that state goes.
    Q_PROPERTY(bool windowShown READ windowShown NOTIFY windowShownChanged)
    // The signed-in window's state; null while nobody is signed in.
    Q_PROPERTY(ChatWindowState *windowState READ windowState NOTIFY windowStateChanged)
    // The settings sheet's models while it shows; null otherwise.
    Q_PROPERTY(OwnKeyRowsModel *settingsKeys READ settingsKeys NOTIFY settingsModelsChanged)
    Q_PROPERTY(SettingsViewModel *settingsModel READ settingsModel NOTIFY settingsModelsChanged)

public:
    struct Factories {
        std::function<std::unique_ptr<ChatWindowState>()> windowState;
        std::function<std::unique_ptr<OwnKeyRowsModel>()> settingsKeys;
        std::function<std::unique_ptr<SettingsViewModel>()> settingsModel;
    };

    SignedInModels(AuthViewModel &auth, Factories factories, QObject *parent = nullptr);
    ~SignedInModels() override;

    [[nodiscard]] bool windowShown() const { return m_windowShown; }
    [[nodiscard]] ChatWindowState *windowState() const { return m_windowState.get(); }
    [[nodiscard]] OwnKeyRowsModel *settingsKeys() const { return m_settingsKeys.get(); }
    [[nodiscard]] SettingsViewModel *settingsModel() const { return m_settingsModel.get(); }

Q_SIGNALS:
    void windowShownChanged();
    void windowStateChanged();
    void settingsModelsChanged();

private:
    void followAuthentication();
    void openSettings();
    void closeSettings();

    AuthViewModel &m_auth;
    const Factories m_factories;
    bool m_windowShown = false;
    std::unique_ptr<ChatWindowState> m_windowState;
    std::unique_ptr<OwnKeyRowsModel> m_settingsKeys;
    std::unique_ptr<SettingsViewModel> m_settingsModel;
};
