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
constexpr QStringView tag = u"SingleInstance";
constexpr int lockTimeoutMs = 5000;
constexpr int answerTimeoutMs = 5000;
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

// One blocking exchange on a Unix socket: connect, send the message, read the one-line answer.
// Plain system calls, so that a second start needs no application object before it exits.
QByteArray exchange(const QString &path, const QByteArray &message)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    if (native.size() >= qsizetype(sizeof(address.sun_path)))
        return {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0 || ::connect(socket.fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        return {};
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n = ::send(socket.fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        sent += n;
    }
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < 64) {
        pollfd readable{socket.fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, answerTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char buffer[64];
        const ssize_t n = ::recv(socket.fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    return answer;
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

bool SingleInstance::forward(const QList<QUrl> &urls, const QByteArray &activationToken)
{
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(m_socketPath + u".lock"_s);
        m_lock->setStaleLockTime(0); // a dead holder's lock is still taken over; a live one's never
        if (!m_lock->tryLock(lockTimeoutMs))
            logLine(tag, u"could not take the start-up lock; going on without it"_s, LogLevel::Warning);
    }
    if (!ownedByUs(m_socketPath))
        return false;
    QJsonArray list;
    for (const QUrl &url : urls)
        list.append(url.toString(QUrl::FullyEncoded));
    const QJsonObject message{{u"urls"_s, list}, {u"activationToken"_s, QString::fromUtf8(activationToken)}};
    const QByteArray answer = exchange(m_socketPath, QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    if (answer.trimmed() != "ok")
        return false;
    m_lock.reset();
    return true;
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
    bool listening = listenOnce();
    // The socket exists but nobody answered on it (forward() failed): a dead instance left it.
    if (!listening && ownedByUs(m_socketPath)) {
        QLocalServer::removeServer(m_socketPath);
        listening = listenOnce();
    }
    if (!listening)
        logLine(tag, u"could not listen for other starts; running alone"_s, LogLevel::Warning);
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
            socket->flush();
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
