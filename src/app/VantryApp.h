#pragma once

#include <QObject>

#include <memory>

class AuthViewModel;
class ContentViewModel;
class QQmlApplicationEngine;
class SignedInModels;

// The application's one window and the models it shows, handed to the views below as required
// properties; what a signed-in user sees is made afresh for each sign-in. Made after the secrets and the local database are ready.
// Main thread.
class VantryApp final : public QObject
{
    Q_OBJECT

public:
    explicit VantryApp(QObject *parent = nullptr);
    ~VantryApp() override;

    // An engine for the window that starts loading its views at once, so that they are ready by
    // the time the models exist; nothing of the window is made yet.
    [[nodiscard]] static std::unique_ptr<QQmlApplicationEngine> prepareEngine();

    // Loads the window, in `engine` when one was prepared; false when it could not be made.
    bool show(std::unique_ptr<QQmlApplicationEngine> engine = nullptr);

    [[nodiscard]] AuthViewModel &auth() const { return *m_auth; }

private:
    std::unique_ptr<AuthViewModel> m_auth;
    std::unique_ptr<ContentViewModel> m_content;
    std::unique_ptr<SignedInModels> m_signedIn;
    // Last: the window goes before the models it reads.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};
