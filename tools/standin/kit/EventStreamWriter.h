#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QAbstractSocket;

namespace httpkit {

// One piece of a streamed answer: wait `delay`, then send `bytes`.
struct StreamPiece {
    std::chrono::milliseconds delay{0};
    QByteArray bytes;
};

// Server-sent events ("data: <event>\n\n"), one piece each, `gap` apart.
[[nodiscard]] QList<StreamPiece> eventPieces(const QList<QByteArray> &events, std::chrono::milliseconds gap);

// Writes the pieces of a response body to a connected socket as time passes, each as an HTTP
// chunk or raw, and stops quietly when the peer goes away. The head of the response is the
// caller's; `finished` runs after the last piece (not when the peer left first).
class EventStreamWriter final : public QObject
{
    Q_OBJECT

public:
    EventStreamWriter(QAbstractSocket *socket, QList<StreamPiece> pieces, bool chunked, QObject *parent = nullptr);

    // Starts writing; the writer deletes itself when done or when the socket goes.
    void start(std::function<void()> finished = {});

private:
    void sendNext();

    QPointer<QAbstractSocket> m_socket;
    QList<StreamPiece> m_pieces;
    bool m_chunked;
    qsizetype m_next = 0;
    std::function<void()> m_finished;
};

// The bytes that end a chunked body.
inline constexpr char lastChunk[] = "0\r\n\r\n";

} // namespace httpkit
