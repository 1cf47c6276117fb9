#pragma once

#include "core/Cancellation.h"
#include "core/Errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The local media work of a video made in parts: joining MPEG-4 parts end to end, and taking the
// last frame of a part so the next part can start from it. The work runs off the main thread.
namespace VideoStitcher {

class StitchError final : public VantryError
{
public:
    enum class Kind { CannotExport, NoFrame };
    StitchError(Kind kind, std::optional<QString> reason = std::nullopt);
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] static QString describe(Kind kind, const std::optional<QString> &reason);

private:
    Kind m_kind;
};

// Joins the parts, in order, into one MPEG-4 file at `output` (replaced when it exists), encoded
// again so the cut falls on the frame asked for, keeping `keepSeconds` in all when given; returns
// the joined length in seconds. Later parts take the first part's picture size, frame rate and
// orientation; without sound in any part there is no audio track. Cancelling the token ends the
// join with CancelledError and removes the output.
QCoro::Task<double> join(QStringList parts, std::optional<double> keepSeconds, QString output,
                         CancellationToken token = {});

// The frame 1/30 s before the end (the first frame of a shorter clip), upright, at most 1280
// pixels on either side, as JPEG at quality 85.
QCoro::Task<QByteArray> lastFrameJPEG(QString file);

} // namespace VideoStitcher
