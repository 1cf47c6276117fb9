#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace VideoStitcher {

// Blocking: decodes the parts in order and encodes them again into one MPEG-4 file (H.264 and
// AAC) at `output`, cut to `keepSeconds` when given. Later parts are fitted into the first part's
// picture at its frame rate; a part without sound adds silence of its length. `cancelled` is
// read between packets; once set the join throws CancelledError. On any failure the output is
// removed. Returns the length taken in seconds.
double joinBlocking(const QStringList &parts, std::optional<double> keepSeconds, const QString &output,
                   const std::atomic<bool> &cancelled);

} // namespace VideoStitcher
