/*
 * Decodes a video to just before its end and returns the frame shown there as an upright JPEG of
 * at most 1280 pixels a side. The work is one pass: open, seek back, decode forward while keeping
 * the latest fitting frame, then convert, rotate, shrink and encode. The failures that stop it are
 * all thrown as the same NoFrame error.
 */
#include "media/AvLibrary.h"

#include "media/AvSupport.h"
#include "media/VideoStitcher.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTransform>

extern "C" {
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace {

constexpr int frameLimit = 1280;

QImage toImage(const AVFrame *frame)
{
    SwsContext *scale = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scale)
        return {};
    QImage image(frame->width, frame->height, QImage::Format_RGB888);
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    // QImage pads its rows to a multiple of four bytes: 5 pixels take 15 bytes but the row takes
    // 16. A stride of width * 3 would slant such pictures.
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scale);
    return image;
}

} // namespace

namespace VideoStitcher {

QByteArray lastFrameBlocking(const QString &path)
{
    const auto noFrame = [] { return VideoStitcher::StitchError(VideoStitcher::StitchError::Kind::NoFrame); };
    int code = 0;
    const av::Input input = av::openPart(path, code);
    if (!input)
        throw noFrame();
    AVFormatContext *raw = input.get();
    const int index = av::bestStream(raw, AVMEDIA_TYPE_VIDEO);
    if (index < 0)
        throw noFrame();
    const AVStream *stream = raw->streams[index];
    const av::Codec decoder = av::openDecoder(stream);
    if (!decoder)
        throw noFrame();

    const double duration = double(av::durationMicros(raw)) / AV_TIME_BASE;
    const double at = duration > 1.0 / 30 ? duration - 1.0 / 30 : 0;
    // For a 10 s video with a 1/1000 time base and start 0, the time is 9.9667 s and the target
    // 9966.
    const qint64 target = av::startOf(stream) + qint64(std::floor(at / av_q2d(stream->time_base)));
    // Goes backward because decoding has to begin at a key frame, which may lie well before the
    // target.
    av_seek_frame(raw, index, target, AVSEEK_FLAG_BACKWARD);

    // The latest frame at or before the time; the first one decoded when none is.
    av::Frame best;
    av::Frame frame(av_frame_alloc());
    av::Packet packet(av_packet_alloc());
    bool past = false;
    // One packet can yield no frame or several, so this empties the decoder each time. With target
    // 9966 and frames at 9933 and 9967, the first is kept and the second sets `past`, which ends
    // the reading.
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const qint64 pts = frame->best_effort_timestamp;
            if (best && pts != AV_NOPTS_VALUE && pts > target) {
                past = true;
                av_frame_unref(frame.get());
                continue;
            }
            // The clone holds its own reference to the picture data, so it survives the unref of
            // `frame`.
            best.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
        }
    };
    while (!past && av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    // A null packet makes the decoder give out the frames it still holds back; without it the last
    // ones could be missed.
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    if (!best)
        throw noFrame();

    QImage image = toImage(best.get());
    if (image.isNull())
        throw noFrame();
    size_t size = 0;
    if (const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix && size >= 9 * sizeof(int32_t)) {
        const double rotation = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        // FFmpeg gives the angle counterclockwise while QTransform turns clockwise on screen,
        // hence the minus: -90 becomes a clockwise quarter turn.
        if (!std::isnan(rotation) && std::lround(rotation) % 360 != 0)
            image = image.transformed(QTransform().rotate(-rotation));
    }
    // Done after the rotation, so the limit applies to the final sides: 1920x1080 becomes
    // 1280x720, and smaller pictures keep their size.
    if (image.width() > frameLimit || image.height() > frameLimit)
        image = image.scaled(frameLimit, frameLimit, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    if (!writer.write(image))
        throw noFrame();
    return jpeg;
}

} // namespace VideoStitcher
