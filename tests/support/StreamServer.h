#pragma once

#include "kit/EventStreamWriter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

using httpkit::StreamPiece;

// What the stream server sends on each connection, once the request has been read whole.
struct StreamScript {
    int status = 200;
    QByteArray contentType = "text/event-stream";
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<StreamPiece> pieces;
    // Frame the pieces as HTTP chunks (otherwise the body ends when the connection closes).
    bool chunked = true;
    // After the last piece: keep the connection open, or cut it with a TCP reset.
    bool keepOpen = false;
    bool resetAtEnd = false;

    // Server-sent events ("data: <event>\n\n"), one piece each, `gap` apart.
    static StreamScript events(const QList<QByteArray> &events, std::chrono::milliseconds gap);
    // One body cut into pieces of `size` bytes, `gap` apart.
    static StreamScript split(const QByteArray &body, int size, std::chrono::milliseconds gap);
};

// A raw HTTP/1.1 server on 127.0.0.1 that sends its answer in timed pieces, for clients that
// read a response as it arrives. It logs each request and notices when a client hangs up.
class StreamServer final : public QObject
{
    Q_OBJECT

public:
    explicit StreamServer(QObject *parent = nullptr);
    ~StreamServer() override;

    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QUrl url(const QString &pathAndQuery) const;

    void setScript(StreamScript script) { setScripts({std::move(script)}); }
    // Answers the connections with the scripts in order; the last one repeats.
    void setScripts(QList<StreamScript> scripts) { m_scripts = std::move(scripts); }

    // Each request's head (request line and headers) and body, in arrival order.
    [[nodiscard]] const QList<QByteArray> &requestHeads() const { return m_heads; }
    [[nodiscard]] const QList<QByteArray> &requestBodies() const { return m_bodies; }
    [[nodiscard]] int clientCloses() const { return m_clientCloses; }
    // Runs the event loop until some client has closed its connection before the script ended.
    bool waitForClientClose(std::chrono::milliseconds limit = std::chrono::seconds(5));

Q_SIGNALS:
    void clientClosed();

private:
    struct Connection;
    void accept();
    void readRequest(const std::shared_ptr<Connection> &connection);
    void sendNext(const std::shared_ptr<Connection> &connection);

    std::unique_ptr<QTcpServer> m_server;
    QList<StreamScript> m_scripts{StreamScript()};
    QList<QByteArray> m_heads;
    QList<QByteArray> m_bodies;
    int m_clientCloses = 0;
    QList<std::shared_ptr<Connection>> m_connections;
};

} // namespace testsupport
