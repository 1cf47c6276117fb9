#pragma once

#include "core/Cancellation.h"
#include "core/Errors.h"
#include "media/MediaAccess.h"
#include "media/VideoModel.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

// A video request that failed, described for the user.
class VideoGenerationError final : public VantryError
{
public:
    // A reply with an unusable status (0 when it was not HTTP) and the body's message.
    struct HttpError {
        int status = 0;
        std::optional<QString> message;
        bool operator==(const HttpError &) const = default;
    };
    // The reply held no clip; what came back instead.
    struct NoVideoReturned {
        std::optional<QString> text;
        bool operator==(const NoVideoReturned &) const = default;
    };
    // The route's address and the path form no URL.
    struct NotConfigured {
        bool operator==(const NotConfigured &) const = default;
    };
    // The job still rendered after the last poll.
    struct TimedOut {
        bool operator==(const TimedOut &) const = default;
    };
    using Case = std::variant<HttpError, NoVideoReturned, NotConfigured, TimedOut>;

    explicit VideoGenerationError(Case reason);
    [[nodiscard]] const Case &reason() const { return m_reason; }
    [[nodiscard]] static QString describe(const Case &reason);

private:
    Case m_reason;
};

// A finished video: the MPEG-4 bytes, its length, and why later parts are missing, if they are.
struct VideoResult {
    QByteArray data;
    int seconds = 0;
    std::optional<QString> shortfall;
};

// The local media work of a video in parts.
struct VideoStitching {
    // Joins the part files in order into the output, cut to the seconds when given; returns the
    // joined length in seconds. Cancelling the token stops it.
    std::function<QCoro::Task<double>(QStringList parts, std::optional<double> keepSeconds, QString output,
                                      CancellationToken token)>
        join;
    // The last frame of a video file as JPEG bytes.
    std::function<QCoro::Task<QByteArray>(QString file)> lastFrameJPEG;

    [[nodiscard]] static VideoStitching shared();
};

// Makes a video from a prompt: plans its parts, requests them one after another (each later one
// from the last frame of the one before), and joins them.
class VideoGenerationService final
{
public:
    // Called with the index of the part about to be requested, and with the number of parts just
    // before they are joined; the second number is the plan's number of parts.
    using OnPart = std::function<void(int current, int partCount)>;

    struct Options {
        MediaAccess access;
        VideoStitching stitching;
        std::chrono::milliseconds pollInterval{5000};
        int pollAttempts = 120;
        // A clip download larger than this fails the part.
        qint64 clipByteLimit = qint64(512) * 1024 * 1024;

        [[nodiscard]] static Options shared();
    };

    explicit VideoGenerationService(Options options = Options::shared());

    // Throws the first part's failure as it is, CancelledError when the token is cancelled, and
    // the errors of writing, reading and joining the parts. A later part's failure ends the video
    // early with the failure's description as the shortfall.
    QCoro::Task<VideoResult> generate(QString prompt, VideoModel model, int seconds, OnPart onPart,
                                      CancellationToken token = {});

    // The prompt of part `number` (from 1) of `count` parts after the first.
    [[nodiscard]] static QString continuationPrompt(const QString &prompt, int number, int count, bool withFrame);
    // The first video location in a reply: "url", "video.url", "data[].url" or "data[].b64_json"
    // (as a data URL), "videos[].url" or "videos[].video_url.url", "output".
    [[nodiscard]] static std::optional<QString> videoURL(const QJsonObject &reply);
    // error.metadata.raw when not empty, else error.message; a non-empty body without an error
    // object gives its whole text.
    [[nodiscard]] static std::optional<QString> errorMessage(const QByteArray &body);

private:
    QCoro::Task<QByteArray> requestPart(QString prompt, VideoModel model, int seconds, int totalSeconds,
                                        std::optional<QByteArray> firstFrame, CancellationToken token);
    QCoro::Task<QByteArray> poll(QString jobID, CancellationToken token);
    QCoro::Task<QByteArray> downloadContent(QString jobID, CancellationToken token);
    QCoro::Task<QByteArray> download(QString location, CancellationToken token);
    // Follows redirects by hand: within the request's origin as it is, to another origin only
    // over https and without the request's headers, at most five hops.
    QCoro::Task<QByteArray> fetchClip(QNetworkRequest request, CancellationToken token);
    QCoro::Task<APIEndpoint::Route> route(CancellationToken token);

    Options m_options;
};
