#include "platform/SingleInstance.h"

#include "core/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView singleInstanceTag = u"SingleInstance";
// A first instance holds the lock only until it listens, early in its start; it answers once its
// event loop runs, after its window is made, which on a loaded machine takes several seconds.
constexpr int lockTimeoutMs = 20000;
constexpr int answerTimeoutMs = 20000;
constexpr qint64 messageLimit = 64 * 1024;

// A socket file someone else owns is never spoken to or removed: it could be another user's trap.
bool ownedByUs(const QString &path)
{
    const QFileInfo info(path);
    return !info.exists() || info.ownerId() == ::getuid();
}

// Closes a descriptor when the scope ends.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

enum class Reach { Missing, Refused, Accepted };

// Connects without blocking, so that an instance whose queue of waiting connections is full (it
// is stopped or hung) cannot hold a start up. Missing and Refused mean nobody listens.
Reach connectTo(const QString &path, Descriptor &socket)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    if (native.size() >= qsizetype(sizeof(address.sun_path)))
        return Reach::Missing;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    socket.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.fd < 0)
        return Reach::Accepted; // nothing can be said about the socket: never take it over
    if (::connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
        return Reach::Accepted;
    switch (errno) {
    case ENOENT:
        return Reach::Missing;
    case ECONNREFUSED:
    case ENOTSOCK:
        return Reach::Refused;
    default: // EAGAIN (its queue is full), EACCES, ...: someone is there
        ::close(socket.fd);
        socket.fd = -1;
        return Reach::Accepted;
    }
}

bool waitFor(int fd, short events)
{
    for (;;) {
        pollfd ready{fd, events, 0};
        const int n = ::poll(&ready, 1, answerTimeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && (ready.revents & events);
    }
}

// One exchange on a Unix socket: connect, send the message, read the one-line answer. Plain
// system calls, so that a second start needs no application object before it exits.
SingleInstance::Handover exchange(const QString &path, const QByteArray &message)
{
    using Handover = SingleInstance::Handover;
    Descriptor socket{-1};
    switch (connectTo(path, socket)) {
    case Reach::Missing:
    case Reach::Refused:
        return Handover::NobodyListens;
    case Reach::Accepted:
        break;
    }
    if (socket.fd < 0)
        return Handover::Busy;
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n = ::send(socket.fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(socket.fd, POLLOUT))))
            continue;
        if (n <= 0)
            return Handover::Busy;
        sent += n;
    }
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < 64) {
        if (!waitFor(socket.fd, POLLIN))
            return Handover::Busy;
        char buffer[64];
        const ssize_t n = ::recv(socket.fd, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    return answer.trimmed() == "ok" ? Handover::Delivered : Handover::Busy;
}
} // namespace

QString SingleInstance::defaultSocketPath()
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = QDir::homePath() + u"/.config"_s;
    const QByteArray folder = QDir::cleanPath(configHome + u"/Vantry"_s).toUtf8();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
    // The runtime folder is the user's own (0700); /tmp only when the session has none.
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath();
    return u"%1/vantry-desktop-%2-%3"_s.arg(dir).arg(::getuid()).arg(hash);
}

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Handover SingleInstance::forward(const QList<QUrl> &urls, const QByteArray &activationToken)
{
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(m_socketPath + u".lock"_s);
        m_lock->setStaleLockTime(0); // a dead holder's lock is still taken over; a live one's never
        if (!m_lock->tryLock(lockTimeoutMs))
            logLine(singleInstanceTag, u"could not take the start-up lock; going on without it"_s, LogLevel::Warning);
    }
    if (!ownedByUs(m_socketPath))
        return Handover::NobodyListens;
    QJsonArray list;
    for (const QUrl &url : urls)
        list.append(url.toString(QUrl::FullyEncoded));
    const QJsonObject message{{u"urls"_s, list}, {u"activationToken"_s, QString::fromUtf8(activationToken)}};
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    // Sent once: a slow instance reads what waits on its socket when it gets to it, so sending again
    // would hand the same URLs over twice. When it does not answer in time this start gives up and
    // closes its end, and the instance then drops the message (see readConnection).
    const Handover outcome = exchange(m_socketPath, line);
    if (outcome != Handover::NobodyListens)
        m_lock.reset();
    return outcome;
}

QString SingleInstance::busyMessage()
{
    return u"Vantry is already running but is not responding. Wait for it, or quit it, and then open Vantry again."_s;
}

bool SingleInstance::listenOnce()
{
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath))
        return false;
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    m_server = std::move(server);
    return true;
}

bool SingleInstance::listen()
{
    // QLocalServer renames its socket over the path, so the path is only handed to it when
    // nobody accepts there: a live instance, however busy, keeps its socket.
    bool listening = false;
    Descriptor probe{-1};
    switch (connectTo(m_socketPath, probe)) {
    case Reach::Missing:
        listening = listenOnce();
        break;
    case Reach::Refused: // a dead instance left its socket behind
        if (ownedByUs(m_socketPath)) {
            QLocalServer::removeServer(m_socketPath);
            listening = listenOnce();
        }
        break;
    case Reach::Accepted:
        logLine(singleInstanceTag, u"another instance listens on the socket; leaving it to that one"_s, LogLevel::Warning);
        break;
    }
    if (!listening)
        logLine(singleInstanceTag, u"could not listen for other starts; running alone"_s, LogLevel::Warning);
    m_lock.reset();
    return listening;
}

void SingleInstance::readConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > messageLimit)
                    socket->abort();
                return;
            }
            const QJsonObject message = QJsonDocument::fromJson(socket->readLine()).object();
            socket->write("ok\n");
            // A start that stopped waiting has told its user that its message did not arrive; its
            // closed end fails the answer, and the message is not acted on later.
            if (!socket->flush() || socket->state() != QLocalSocket::ConnectedState) {
                logLine(singleInstanceTag, u"a later start gave up before its message was read; dropped it"_s);
                socket->abort();
                return;
            }
            socket->disconnectFromServer();
            QList<QUrl> urls;
            const QJsonArray list = message.value(u"urls"_s).toArray();
            for (const QJsonValue &value : list) {
                const QUrl url(value.toString(), QUrl::StrictMode);
                if (url.isValid())
                    urls.append(url);
            }
            Q_EMIT messageReceived(urls, message.value(u"activationToken"_s).toString().toUtf8());
        });
    }
}
