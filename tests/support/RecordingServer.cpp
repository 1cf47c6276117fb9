#include "support/RecordingServer.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace testsupport {

RecordingServer::RecordingServer(QObject *parent)
    : QObject(parent)
{
    // The first free TCP port of 127.0.0.1 is tried on the other three listeners; a few tries
    // find one that is free on all four.
    for (int attempt = 0; attempt < 20 && !m_port; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            break;
        const quint16 port = probe.serverPort();
        // Released so that listenOn() can bind the same number; if something else grabs it in
        // between, that attempt fails and the next one probes again.
        probe.close();
        if (listenOn(port))
            m_port = port;
    }
}

RecordingServer::~RecordingServer() = default;

bool RecordingServer::listenOn(quint16 port)
{
    // An attempt that failed halfway leaves listeners open on its port; they go before the next is
    // tried.
    qDeleteAll(m_tcp);
    qDeleteAll(m_udp);
    m_tcp.clear();
    m_udp.clear();
    for (const QHostAddress &address : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        auto *server = new QTcpServer(this);
        auto *socket = new QUdpSocket(this);
        m_tcp.append(server);
        m_udp.append(socket);
        if (!server->listen(address, port) || !socket->bind(address, port))
            return false;
        connect(server, &QTcpServer::newConnection, this, [this, server] { take(server); });
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { read(socket); });
    }
    return true;
}

void RecordingServer::take(QTcpServer *server)
{
    // Several connections can be waiting by the time the slot runs, so the queue is emptied.
    while (QTcpSocket *client = server->nextPendingConnection()) {
        ++m_connections;
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this, client] {
            const QByteArray bytes = client->readAll();
            // Only the first chunk of a connection is kept, cut to 256 bytes; later ones are read
            // and dropped.
            if (!client->property("read").toBool())
                m_received.append(bytes.left(256));
            client->setProperty("read", true);
        });
    }
}

void RecordingServer::read(QUdpSocket *socket)
{
    // Drained fully, because QUdpSocket does not signal again while a datagram is left unread.
    while (socket->hasPendingDatagrams()) {
        const QByteArray bytes = socket->receiveDatagram().data();
        m_datagrams.append(bytes);
        m_received.append(bytes.left(256));
    }
}

} // namespace testsupport
