#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QLocalServer;
class QLockFile;

// Keeps one running instance of the application per user and configuration folder. The first
// start listens on a local socket; a later start hands its URLs and its window-activation token to
// that instance and ends.
//
//     SingleInstance instance;
//     if (instance.forward(urls, token)) return 0;   // before the application object
//     QGuiApplication app(...);
//     instance.listen();                             // as soon as it exists
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    // The socket of the user's instance for the configuration folder the environment names
    // (XDG_CONFIG_HOME, else ~/.config), in the runtime folder, so test and throwaway profiles
    // each get their own.
    [[nodiscard]] static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Gives the running instance `urls` and `activationToken`; true when it took them. Until
    // listen() the start-up lock is held, so two starts at once cannot both decide to listen.
    // Needs no application object; each wait is bounded by a short time-out.
    bool forward(const QList<QUrl> &urls, const QByteArray &activationToken);

    // Listens for later starts (taking over a socket a dead instance left behind) and releases
    // the start-up lock. Needs the application object. False when it could not listen.
    bool listen();

    [[nodiscard]] const QString &socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // Another start of the application handed over its URLs (possibly none: "show yourself").
    void messageReceived(const QList<QUrl> &urls, const QByteArray &activationToken);

private:
    bool listenOnce();
    void readConnection();

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
