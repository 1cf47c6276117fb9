#pragma once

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

// Copies the parts' first video and audio streams, in order, into one MPEG-4 file at `output`
// (replaced when it exists), keeping `keepSeconds` in all when given; returns the joined length in
// seconds. The first part's orientation is kept; without audio in any part there is no audio.
QCoro::Task<double> join(QStringList parts, std::optional<double> keepSeconds, QString output);

// The frame 1/30 s before the end (the first frame of a shorter clip), upright, at most 1280
// pixels on either side, as JPEG at quality 85.
QCoro::Task<QByteArray> lastFrameJPEG(QString file);

} // namespace VideoStitcher
