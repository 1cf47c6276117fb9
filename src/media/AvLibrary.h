#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// The FFmpeg work lives in a library of its own (vantry_av) that is loaded when a video is first
// made, so the application starts without FFmpeg and its codec libraries.
namespace VideoStitcher {

struct AvEntryPoints {
    double (*join)(const QStringList &parts, std::optional<double> keepSeconds, const QString &output,
                   const std::atomic<bool> &cancelled);
    QByteArray (*lastFrame)(const QString &path);
};

// Blocking: the frame 1/30 s before the end, as lastFrameJPEG gives it.
QByteArray lastFrameBlocking(const QString &path);

} // namespace VideoStitcher

extern "C" const VideoStitcher::AvEntryPoints *vantry_av_entry_points();
