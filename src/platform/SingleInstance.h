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
// that instance, once, and ends.
//
//     SingleInstance instance;
//     switch (instance.forward(urls, token)) {       // before the application object
//     case SingleInstance::Handover::Delivered: return 0;
//     case SingleInstance::Handover::Busy: ...        // running, but not answering: say so
//     case SingleInstance::Handover::NobodyListens: break;
//     }
//     QGuiApplication app(...);
//     instance.listen();                             // as soon as it exists
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class Handover {
        Delivered,     // the running instance took the message
        NobodyListens, // no socket, or nobody accepts on it: this start is the instance
        Busy,          // an instance holds the socket but did not answer in time; it keeps it
    };

    // The socket of the user's instance for the configuration folder the environment names
    // (XDG_CONFIG_HOME, else ~/.config), in the runtime folder, so test and throwaway profiles
    // each get their own.
    [[nodiscard]] static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Gives the running instance `urls` and `activationToken`, sending them once. An instance that
    // accepts but does not answer within a start-up's time gives Busy, and never acts on the
    // message afterwards. Until listen() the start-up lock is held, so two starts at once cannot
    // both decide to listen. Needs no application object; each wait is bounded by a time-out.
    [[nodiscard]] Handover forward(const QList<QUrl> &urls, const QByteArray &activationToken);

    // Listens for later starts and releases the start-up lock. A socket file is taken over only
    // when nobody accepts on it (a dead instance left it); a live one is never replaced. Needs
    // the application object. False when it could not listen.
    bool listen();

    // What a start says, in its log and in a window, when the running instance stays busy.
    [[nodiscard]] static QString busyMessage();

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
