#include "ClipMaker.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace testsupport {

namespace {

void fill(AVFrame *frame, QColor colour)
{
    int y = 0, u = 0, v = 0;
    // BT.601 studio range, enough to tell colours apart after a round trip.
    y = int(16 + 0.257 * colour.red() + 0.504 * colour.green() + 0.098 * colour.blue());
    u = int(128 - 0.148 * colour.red() - 0.291 * colour.green() + 0.439 * colour.blue());
    v = int(128 + 0.439 * colour.red() - 0.368 * colour.green() - 0.071 * colour.blue());
    for (int row = 0; row < frame->height; ++row)
        memset(frame->data[0] + row * frame->linesize[0], y, size_t(frame->width));
    for (int row = 0; row < frame->height / 2; ++row) {
        memset(frame->data[1] + row * frame->linesize[1], u, size_t(frame->width / 2));
        memset(frame->data[2] + row * frame->linesize[2], v, size_t(frame->width / 2));
    }
}

bool drain(AVCodecContext *encoder, AVFormatContext *output, AVStream *stream, AVPacket *packet)
{
    while (avcodec_receive_packet(encoder, packet) == 0) {
        packet->duration = 1; // one frame, so the container's length counts the last frame too
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(output, packet) < 0)
            return false;
    }
    return true;
}

} // namespace

bool makeClip(const QString &path, int frames, QColor colour, QColor lastColour, int rotation)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext *output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "mp4", name.constData()) < 0)
        return false;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream *stream = avformat_new_stream(output, nullptr);
    AVCodecContext *encoder = avcodec_alloc_context3(codec);
    encoder->width = 64;
    encoder->height = 48;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, 10};
    encoder->framerate = AVRational{10, 1};
    encoder->gop_size = 5;
    encoder->max_b_frames = 0;
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(encoder, codec, nullptr) >= 0
        && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    stream->time_base = encoder->time_base;
    if (ok && rotation != 0) {
        auto *matrix = reinterpret_cast<int32_t *>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        av_display_rotation_set(matrix, rotation);
    }
    ok = ok && avio_open(&output->pb, name.constData(), AVIO_FLAG_WRITE) >= 0
        && avformat_write_header(output, nullptr) >= 0;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    for (int i = 0; ok && i < frames; ++i) {
        ok = av_frame_make_writable(frame) >= 0;
        fill(frame, i == frames - 1 ? lastColour : colour);
        frame->pts = i;
        ok = ok && avcodec_send_frame(encoder, frame) >= 0 && drain(encoder, output, stream, packet);
    }
    ok = ok && avcodec_send_frame(encoder, nullptr) >= 0 && drain(encoder, output, stream, packet)
        && av_write_trailer(output) >= 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (output->pb)
        avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}

} // namespace testsupport
