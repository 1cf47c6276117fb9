#include "media/VideoStitcher.h"

#include "core/Async.h"
#include "core/Log.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr auto tag = u"VideoStitcher";
constexpr int frameLimit = 1280;

struct InputCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct OutputCloser {
    void operator()(AVFormatContext *context) const
    {
        if (!(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

struct CodecCloser {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameCloser {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using Frame = std::unique_ptr<AVFrame, FrameCloser>;
using Packet = std::unique_ptr<AVPacket, PacketCloser>;

QString describeAv(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

[[noreturn]] void cannotExport(const QString &reason)
{
    throw VideoStitcher::StitchError(VideoStitcher::StitchError::Kind::CannotExport, reason);
}

// The library's own lines would bypass our log; every failure is reported through its error.
void quietLibrary()
{
    static const bool once = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    Q_UNUSED(once);
}

Input openInput(const QString &path)
{
    AVFormatContext *raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int code = avformat_open_input(&raw, name.constData(), nullptr, nullptr);
    if (code < 0)
        cannotExport(u"a part could not be read ("_s + describeAv(code) + u")"_s);
    Input input(raw);
    code = avformat_find_stream_info(raw, nullptr);
    if (code < 0)
        cannotExport(u"a part could not be read ("_s + describeAv(code) + u")"_s);
    return input;
}

int bestStream(AVFormatContext *context, AVMediaType type)
{
    const int index = av_find_best_stream(context, type, -1, -1, nullptr, 0);
    return index < 0 ? -1 : index;
}

double durationSeconds(AVFormatContext *context)
{
    if (context->duration > 0)
        return double(context->duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        if (stream->duration > 0)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
    }
    return longest;
}

qint64 startOf(const AVStream *stream)
{
    return stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
}

AVStream *copyStream(AVFormatContext *output, const AVStream *source, bool withOrientation)
{
    AVStream *stream = avformat_new_stream(output, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, source->codecpar) < 0)
        return nullptr;
    stream->codecpar->codec_tag = 0;
    stream->time_base = source->time_base;
    if (withOrientation) {
        size_t size = 0;
        if (const uint8_t *matrix = av_stream_get_side_data(source, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
            if (uint8_t *copy = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, size))
                memcpy(copy, matrix, size);
        }
    }
    return stream;
}

struct Part {
    Input input;
    int video = -1;
    int audio = -1;
    double take = 0;
};

double joinBlocking(const QStringList &paths, std::optional<double> keepSeconds, const QString &outputPath)
{
    // Which parts are used and how much of each: the later files are not opened once the limit is
    // reached.
    quietLibrary();
    std::vector<Part> parts;
    double planned = 0;
    for (const QString &path : paths) {
        double remaining = keepSeconds ? *keepSeconds - planned : 0;
        if (keepSeconds && remaining <= 0)
            break;
        Part part;
        part.input = openInput(path);
        part.video = bestStream(part.input.get(), AVMEDIA_TYPE_VIDEO);
        part.audio = bestStream(part.input.get(), AVMEDIA_TYPE_AUDIO);
        const double duration = durationSeconds(part.input.get());
        part.take = keepSeconds ? std::min(duration, remaining) : duration;
        planned += part.take;
        parts.push_back(std::move(part));
    }

    QFile::remove(outputPath);
    AVFormatContext *raw = nullptr;
    const QByteArray outputName = QFile::encodeName(outputPath);
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", outputName.constData()) < 0 || !raw)
        cannotExport(u"no exporter"_s);
    Output output(raw);
    AVStream *videoOut = nullptr;
    AVStream *audioOut = nullptr;
    for (const Part &part : parts) {
        if (!videoOut && part.video >= 0)
            videoOut = copyStream(output.get(), part.input->streams[part.video], true);
    }
    if (!videoOut)
        cannotExport(u"no video track"_s);
    for (const Part &part : parts) {
        // No audio track at all when no part has sound.
        if (!audioOut && part.audio >= 0)
            audioOut = copyStream(output.get(), part.input->streams[part.audio], false);
    }
    int code = avio_open(&output->pb, outputName.constData(), AVIO_FLAG_WRITE);
    if (code < 0)
        cannotExport(describeAv(code));
    code = avformat_write_header(output.get(), nullptr);
    if (code < 0)
        cannotExport(describeAv(code));

    std::vector<qint64> lastDts(output->nb_streams, AV_NOPTS_VALUE);
    Packet packet(av_packet_alloc());
    double cursor = 0;
    for (Part &part : parts) {
        for (;;) {
            code = av_read_frame(part.input.get(), packet.get());
            if (code == AVERROR_EOF)
                break;
            if (code < 0)
                cannotExport(describeAv(code));
            AVStream *target = packet->stream_index == part.video ? videoOut
                : packet->stream_index == part.audio              ? audioOut
                                                                  : nullptr;
            const AVStream *source = part.input->streams[packet->stream_index];
            const qint64 start = startOf(source);
            const qint64 reference = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (!target
                || (reference != AV_NOPTS_VALUE && double(reference - start) * av_q2d(source->time_base) >= part.take)) {
                av_packet_unref(packet.get());
                continue;
            }
            const qint64 offset = std::llround(cursor / av_q2d(target->time_base));
            const auto shift = [&](qint64 ts) {
                return ts == AV_NOPTS_VALUE ? ts : av_rescale_q(ts - start, source->time_base, target->time_base) + offset;
            };
            packet->pts = shift(packet->pts);
            packet->dts = shift(packet->dts);
            packet->duration = av_rescale_q(packet->duration, source->time_base, target->time_base);
            qint64 &last = lastDts[size_t(target->index)];
            if (packet->dts != AV_NOPTS_VALUE) {
                // The next part's first frames may be stamped a little before the end of the last.
                if (last != AV_NOPTS_VALUE && packet->dts <= last)
                    packet->dts = last + 1;
                if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts)
                    packet->pts = packet->dts;
                last = packet->dts;
            }
            packet->stream_index = target->index;
            packet->pos = -1;
            code = av_interleaved_write_frame(output.get(), packet.get());
            if (code < 0)
                cannotExport(describeAv(code));
        }
        cursor += part.take;
    }
    code = av_write_trailer(output.get());
    if (code < 0)
        cannotExport(describeAv(code));
    return cursor;
}

QImage toImage(const AVFrame *frame)
{
    SwsContext *scale = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scale)
        return {};
    QImage image(frame->width, frame->height, QImage::Format_RGB888);
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scale);
    return image;
}

QByteArray lastFrameBlocking(const QString &path)
{
    quietLibrary();
    const auto noFrame = [] { return VideoStitcher::StitchError(VideoStitcher::StitchError::Kind::NoFrame); };
    AVFormatContext *raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&raw, name.constData(), nullptr, nullptr) < 0)
        throw noFrame();
    Input input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        throw noFrame();
    const int index = bestStream(raw, AVMEDIA_TYPE_VIDEO);
    if (index < 0)
        throw noFrame();
    const AVStream *stream = raw->streams[index];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        throw noFrame();

    const double duration = durationSeconds(raw);
    const double at = duration > 1.0 / 30 ? duration - 1.0 / 30 : 0;
    const qint64 target = startOf(stream) + qint64(std::floor(at / av_q2d(stream->time_base)));
    av_seek_frame(raw, index, target, AVSEEK_FLAG_BACKWARD);

    // The latest frame at or before the time; the first one decoded when none is.
    Frame best;
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    bool past = false;
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const qint64 pts = frame->best_effort_timestamp;
            if (best && pts != AV_NOPTS_VALUE && pts > target) {
                past = true;
                av_frame_unref(frame.get());
                continue;
            }
            best.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
        }
    };
    while (!past && av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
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
        if (!std::isnan(rotation) && std::lround(rotation) % 360 != 0)
            image = image.transformed(QTransform().rotate(-rotation));
    }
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

} // namespace

namespace VideoStitcher {

StitchError::StitchError(Kind kind, std::optional<QString> reason)
    : VantryError(describe(kind, reason))
    , m_kind(kind)
{
}

QString StitchError::describe(Kind kind, const std::optional<QString> &reason)
{
    if (kind == Kind::NoFrame)
        return u"The last frame of the previous part could not be read."_s;
    const QString base = u"The parts could not be joined into one video"_s;
    return reason ? base + u": "_s + *reason : base + u"."_s;
}

QCoro::Task<double> join(QStringList parts, std::optional<double> keepSeconds, QString output)
{
    auto work = [parts, keepSeconds, output] { return joinBlocking(parts, keepSeconds, output); };
    auto joining = runOffMainThread(std::move(work));
    const double seconds = co_await std::move(joining);
    logLine(tag, u"joined "_s + QString::number(parts.size()) + u" parts"_s, LogLevel::Debug);
    co_return seconds;
}

QCoro::Task<QByteArray> lastFrameJPEG(QString file)
{
    auto work = [file] { return lastFrameBlocking(file); };
    auto taking = runOffMainThread(std::move(work));
    co_return co_await std::move(taking);
}

} // namespace VideoStitcher
