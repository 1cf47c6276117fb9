/*
 * Sends a list of byte pieces over a socket, waiting out each piece's delay first. start() keeps
 * the callback and enters sendNext(), which arms one timer and is called again only after that
 * piece is written, so pieces stay in order and delays add up.
 */
#include "kit/EventStreamWriter.h"

#include <QAbstractSocket>
#include <QTimer>

namespace httpkit {

QList<StreamPiece> eventPieces(const QList<QByteArray> &events, std::chrono::milliseconds gap)
{
    QList<StreamPiece> pieces;
    for (const QByteArray &event : events)
        pieces.append(StreamPiece{gap, "data: " + event + "\n\n"});
    return pieces;
}

EventStreamWriter::EventStreamWriter(QAbstractSocket *socket, QList<StreamPiece> pieces, bool chunked, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_pieces(std::move(pieces))
    , m_chunked(chunked)
{
}

void EventStreamWriter::start(std::function<void()> finished)
{
    m_finished = std::move(finished);
    sendNext();
}

void EventStreamWriter::sendNext()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        deleteLater();
        return;
    }
    if (m_next >= m_pieces.size()) {
        if (m_finished)
            m_finished();
        deleteLater();
        return;
    }
    const StreamPiece piece = m_pieces.at(m_next++);
    QTimer::singleShot(piece.delay, this, [this, piece] {
        // Checked again because the socket may have closed or been destroyed during the delay.
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
            return;
        }
        // The size goes out in hexadecimal, so 26 bytes are announced as "1a". Pieces must not be
        // empty here: a zero-sized chunk ends the body.
        if (m_chunked)
            m_socket->write(QByteArray::number(piece.bytes.size(), 16) + "\r\n" + piece.bytes + "\r\n");
        else
            m_socket->write(piece.bytes);
        m_socket->flush();
        sendNext();
    });
}

} // namespace httpkit
