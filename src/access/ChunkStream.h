#pragma once

#include "core/Cancellation.h"
#include "core/Notifier.h"

#include <QJsonObject>
#include <QObject>
#include <QQueue>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

// The chunks of one streamed reply, in order, from a producer that never waits for the reader:
// the buffer grows as needed. The stream ends either normally or with the error that ended it.
// Destroying or cancelling the stream stops the work behind it (the request is aborted), as does
// cancelling the run's token. Main thread.
class ChunkStream final : public QObject
{
    Q_OBJECT

public:
    explicit ChunkStream(CancellationToken run);
    ~ChunkStream() override;

    // The next chunk; none once the stream ended normally; rethrows the error it ended with.
    QCoro::Task<std::optional<QJsonObject>> next();
    // Stops the work; the stream then ends with a cancellation.
    void cancel();

    // The producer's side.
    [[nodiscard]] CancellationToken token() const { return m_token; }
    void push(QJsonObject chunk);
    void finish(std::exception_ptr error);
    [[nodiscard]] bool isFinished() const { return m_finished; }

private:
    QQueue<QJsonObject> m_chunks;
    bool m_finished = false;
    std::exception_ptr m_error;
    Notifier m_progress;
    CancellationToken m_token;
    std::unique_ptr<CancellationRegistration> m_runLink;
};
