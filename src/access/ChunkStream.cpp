#include "access/ChunkStream.h"

#include <QPointer>

ChunkStream::ChunkStream(CancellationToken run)
{
    // The stream's own token, so that dropping the stream stops its request but not the run.
    CancellationToken own = m_token;
    m_runLink = std::make_unique<CancellationRegistration>(std::move(run), [own] { own.cancel(); });
}

ChunkStream::~ChunkStream()
{
    // Whatever the producer still says while it stops goes nowhere.
    m_finished = true;
    m_runLink.reset();
    m_token.cancel();
}

QCoro::Task<std::optional<QJsonObject>> ChunkStream::next()
{
    QPointer<ChunkStream> self(this);
    while (m_chunks.isEmpty() && !m_finished) {
        co_await m_progress.wait();
        if (!self)
            co_return std::nullopt;
    }
    if (!m_chunks.isEmpty())
        co_return m_chunks.dequeue();
    if (m_error)
        std::rethrow_exception(m_error);
    co_return std::nullopt;
}

void ChunkStream::cancel()
{
    m_token.cancel();
}

void ChunkStream::push(QJsonObject chunk)
{
    if (m_finished)
        return;
    m_chunks.enqueue(std::move(chunk));
    m_progress.notify();
}

void ChunkStream::finish(std::exception_ptr error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_error = std::move(error);
    m_progress.notify();
}
