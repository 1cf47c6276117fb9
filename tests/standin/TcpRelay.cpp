/*
 * Pairs each accepted client with a socket to the target port and copies bytes both ways as the
 * event loop runs. What the client sends goes straight on, while all data for the client passes
 * through toClient(), where a hold takes effect. Guarded pointers to both sockets let cut() abort
 * those still alive. A cut drops held bytes but does not end the hold itself.
 */
#include "TcpRelay.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

TcpRelay::TcpRelay(quint16 target, QObject *parent)
    : QObject(parent)
    , m_target(target)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::accept);
    // Port 0 lets the system choose a free one; it is kept because restore() must listen on the
    // same port again.
    if (m_server.listen(QHostAddress::LocalHost, 0))
        m_port = m_server.serverPort();
}

QString TcpRelay::url() const
{
    return u"https://127.0.0.1:"_s + QString::number(m_port);
}

void TcpRelay::cut()
{
    m_server.close();
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->abort();
    }
    m_sockets.clear();
    // Cleared after the loop: aborting an upstream socket reports a hang-up, which during a hold
    // adds a new entry here.
    m_held.clear();
}

bool TcpRelay::restore()
{
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port);
}

void TcpRelay::hold()
{
    m_holding = true;
}

void TcpRelay::release()
{
    m_holding = false;
    // The hold is lifted and the list emptied first, so that toClient() writes to the sockets
    // instead of adding to the list being walked.
    const auto held = std::exchange(m_held, {});
    for (const Held &entry : held) {
        if (entry.client)
            toClient(entry.client, entry.bytes, entry.hungUp);
    }
}

void TcpRelay::toClient(QTcpSocket *client, const QByteArray &bytes, bool hangsUp)
{
    if (m_holding) {
        // One entry for each client keeps its bytes in the order they came, with the hang-up
        // remembered for after them.
        auto entry = std::find_if(m_held.begin(), m_held.end(), [client](const Held &held) { return held.client == client; });
        if (entry == m_held.end())
            entry = m_held.insert(m_held.end(), Held{client, {}, false});
        entry->bytes.append(bytes);
        entry->hungUp = entry->hungUp || hangsUp;
        return;
    }
    client->write(bytes);
    // Qt closes the connection only after the bytes written above have gone out.
    if (hangsUp)
        client->disconnectFromHost();
}

void TcpRelay::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // As the client's child, the upstream socket is deleted along with it.
        auto *upstream = new QTcpSocket(client);
        m_sockets.append(client);
        m_sockets.append(upstream);
        // What the client sends before the far side answers waits here.
        auto pending = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream, pending] {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(client->readAll());
            else
                pending->append(client->readAll());
        });
        connect(upstream, &QTcpSocket::connected, client, [upstream, pending] {
            upstream->write(*pending);
            pending->clear();
        });
        connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] { toClient(client, upstream->readAll()); });
        // Either side hanging up ends the other once what it had is passed on.
        connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
        connect(upstream, &QTcpSocket::disconnected, client, [this, client] { toClient(client, {}, true); });
        // A normal close is left to the disconnected handler, which lets the last bytes through.
        // Other errors, such as a refused connection, drop the client at once, even during a hold.
        connect(upstream, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                client->abort();
        });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        upstream->connectToHost(QHostAddress::LocalHost, m_target);
    }
}
