#pragma once

#include <QObject>

#include <memory>

class AuthViewModel;
class ChatWindowState;
class ContentViewModel;
class OwnKeyRowsModel;
class QQmlApplicationEngine;
class SettingsViewModel;

// The application's one window and the models it shows, each made once here and handed to the
// views below as required properties. Made after the secrets and the local database are ready.
// Main thread.
class VantryApp final : public QObject
{
    Q_OBJECT

public:
    explicit VantryApp(QObject *parent = nullptr);
    ~VantryApp() override;

    // Loads the window; false when it could not be made.
    bool show();

    [[nodiscard]] AuthViewModel &auth() const { return *m_auth; }

private:
    std::unique_ptr<AuthViewModel> m_auth;
    std::unique_ptr<ContentViewModel> m_content;
    std::unique_ptr<ChatWindowState> m_windowState;
    std::unique_ptr<OwnKeyRowsModel> m_settingsKeys;
    std::unique_ptr<SettingsViewModel> m_settingsModel;
    // Last: the window goes before the models it reads.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};
