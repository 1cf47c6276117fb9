#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// Passes TCP connections on 127.0.0.1 through to another port, byte for byte (TLS goes through
// untouched). Cutting it drops every connection at once and refuses new ones, as a lost network
// does; restoring it accepts again on the same port.
class TcpRelay final : public QObject
{
    Q_OBJECT

public:
    explicit TcpRelay(quint16 target, QObject *parent = nullptr);

    [[nodiscard]] quint16 port() const { return m_port; }
    // The relayed address as a server address: "https://127.0.0.1:<port>".
    [[nodiscard]] QString url() const;
    void cut();
    // Holds back what the far side sends until release(), as a slow network does; what the
    // client sends still goes through.
    void hold();
    void release();
    // False when the port could not be had again.
    bool restore();

private:
    void accept();
    // Passes on what the far side sent, or its hanging up (`bytes` empty), unless held.
    void toClient(QTcpSocket *client, const QByteArray &bytes, bool hangsUp = false);

    QTcpServer m_server;
    quint16 m_target = 0;
    quint16 m_port = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
    bool m_holding = false;
    // Each client with what its far side sent while held, and whether it hung up after.
    struct Held {
        QPointer<QTcpSocket> client;
        QByteArray bytes;
        bool hungUp = false;
    };
    QList<Held> m_held;
};
