/*
 * Answers HTTP requests on loopback with scripted, timed pieces and keeps what the clients sent.
 * accept() gives each socket a shared Connection, readRequest() gathers bytes until the request is
 * whole, then picks a script and writes the response head, and sendNext() hands the pieces to a
 * writer whose callback ends the connection as the script says. The finished flag on the
 * Connection tells an end made here from a client hanging up.
 */
#include "StreamServer.h"

#include "Await.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace testsupport {

StreamScript StreamScript::events(const QList<QByteArray> &events, std::chrono::milliseconds gap)
{
    StreamScript script;
    script.pieces = httpkit::eventPieces(events, gap);
    return script;
}

StreamScript StreamScript::split(const QByteArray &body, int size, std::chrono::milliseconds gap)
{
    StreamScript script;
    // The last piece holds the remainder: 10 bytes cut by 4 give 4, 4 and 2. An empty body gives
    // no pieces, and size must be above zero for the loop to advance.
    for (qsizetype at = 0; at < body.size(); at += size)
        script.pieces.append(StreamPiece{gap, body.mid(at, size)});
    return script;
}

struct StreamServer::Connection {
    QTcpSocket *socket = nullptr;
    StreamScript script;
    QByteArray buffer;
    bool requestRead = false;
    bool finished = false;
};

StreamServer::StreamServer(QObject *parent)
    : QObject(parent)
    , m_server(std::make_unique<QTcpServer>())
{
    connect(m_server.get(), &QTcpServer::newConnection, this, &StreamServer::accept);
    m_server->listen(QHostAddress::LocalHost, 0);
}

StreamServer::~StreamServer()
{
    // The sockets are children, deleted after this body has run. Cutting their signals first keeps
    // the handlers from running while the members they use go away.
    for (const auto &connection : std::as_const(m_connections)) {
        if (connection->socket)
            connection->socket->disconnect(this);
    }
}

quint16 StreamServer::port() const
{
    return m_server->serverPort();
}

QUrl StreamServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()) + pathAndQuery);
}

void StreamServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // A pending socket belongs to the QTcpServer, which goes earlier, as a member; from here
        // on it lives as long as this object.
        socket->setParent(this);
        m_connections.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readRequest(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            if (!connection->finished) {
                connection->finished = true;
                ++m_clientCloses;
                Q_EMIT clientClosed();
            }
        });
    }
}

void StreamServer::readRequest(const std::shared_ptr<Connection> &connection)
{
    if (connection->requestRead)
        return;
    connection->buffer += connection->socket->readAll();
    // A request may arrive over several reads, so an incomplete head or body just waits for the
    // next readyRead.
    const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QByteArray head = connection->buffer.left(headEnd);
    qsizetype length = 0;
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:"))
            length = trimmed.mid(15).trimmed().toLongLong();
    }
    if (connection->buffer.size() < headEnd + 4 + length)
        return;
    connection->requestRead = true;
    // The number of heads logged so far is the index, so this must come before the append below.
    // With two scripts, requests 0, 1 and 2 get scripts 0, 1 and 1. The list must not be empty.
    connection->script = m_scripts.at(std::min(m_heads.size(), m_scripts.size() - 1));
    m_heads.append(head);
    m_bodies.append(connection->buffer.mid(headEnd + 4, length));

    const StreamScript &script = connection->script;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(script.status) + " Status\r\n";
    response += "Content-Type: " + script.contentType + "\r\n";
    for (const auto &[name, value] : std::as_const(script.headers))
        response += name + ": " + value + "\r\n";
    response += script.chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n";
    response += "\r\n";
    connection->socket->write(response);
    sendNext(connection);
}

void StreamServer::sendNext(const std::shared_ptr<Connection> &connection)
{
    const StreamScript &script = connection->script;
    auto *writer = new httpkit::EventStreamWriter(connection->socket, script.pieces, script.chunked, this);
    writer->start([connection] {
        const StreamScript &script = connection->script;
        // With keepOpen, finished stays false, so a later hang-up by the client still counts.
        if (connection->finished || script.keepOpen)
            return;
        // Set before closing, since the disconnected signal that follows would otherwise count as
        // a client's close.
        connection->finished = true;
        if (script.resetAtEnd) {
            // SO_LINGER with a zero time makes close() send a reset instead of an orderly end.
            const linger reset{1, 0};
            ::setsockopt(int(connection->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                         sizeof reset);
            connection->socket->abort();
            return;
        }
        if (script.chunked)
            connection->socket->write(httpkit::lastChunk);
        connection->socket->disconnectFromHost();
    });
}

bool StreamServer::waitForClientClose(std::chrono::milliseconds limit)
{
    return waitUntil([this] { return m_clientCloses > 0; }, limit);
}

} // namespace testsupport
