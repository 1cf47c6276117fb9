#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class QTcpServer;
class QUdpSocket;

namespace testsupport {

// Listens on one port of 127.0.0.1 and of ::1, by TCP and by UDP, and answers nothing: it only
// records each connection made to it and each datagram sent to it, for tests that show a page
// reaches nothing, whatever address or transport it tries. "localhost" names it too.
class RecordingServer final : public QObject
{
    Q_OBJECT

public:
    explicit RecordingServer(QObject *parent = nullptr);
    ~RecordingServer() override;

    [[nodiscard]] bool listening() const { return m_port != 0; }
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] int connections() const { return m_connections; }
    [[nodiscard]] int datagrams() const { return m_datagrams.size(); }
    // The first bytes of each datagram and of each connection's first read, in arrival order.
    [[nodiscard]] const QList<QByteArray> &received() const { return m_received; }

private:
    bool listenOn(quint16 port);
    void take(QTcpServer *server);
    void read(QUdpSocket *socket);

    quint16 m_port = 0;
    QList<QTcpServer *> m_tcp;
    QList<QUdpSocket *> m_udp;
    int m_connections = 0;
    QList<QByteArray> m_datagrams;
    QList<QByteArray> m_received;
};

} // namespace testsupport
