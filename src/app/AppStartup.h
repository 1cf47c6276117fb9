#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

class QQmlApplicationEngine;
class QQuickView;
class QThread;
class SingleInstance;
class UrlRouter;
class VantryApp;

// The application's start: the secrets are read before anything asks for them and the local
// database is opened, then the window is made; URLs opened at start or by later starts go to the
// router once it exists.
class AppStartup final : public QObject
{
    Q_OBJECT

public:
    explicit AppStartup(SingleInstance &instance, QObject *parent = nullptr);
    ~AppStartup() override;

    // The URLs among the command-line arguments (the desktop's "%u").
    [[nodiscard]] static QList<QUrl> urlsInArguments(int argc, char **argv);

    // Starts up in the background of the event loop; exits the application when the window
    // cannot be made.
    void start(QList<QUrl> opened);

    // The window of a start whose message the running instance did not take, saying so; closing
    // it ends the start. Null when it cannot be made.
    [[nodiscard]] static std::unique_ptr<QQuickView> showBusyNotice();

private:
    void route(const QList<QUrl> &urls, const QByteArray &activationToken);

    // Loads the key store's library beside the first read; see start().
    std::unique_ptr<QThread> m_keyStoreLibrary;
    std::unique_ptr<UrlRouter> m_router;
    // The window's engine, loading its views while the secrets are read; the app takes it over.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<VantryApp> m_app;
    QList<QUrl> m_waiting;
};
