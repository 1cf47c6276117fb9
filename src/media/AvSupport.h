#pragma once

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

// Small owners and helpers over FFmpeg's C types, shared by the joiner and the frame grabber.
namespace av {

struct InputCloser {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct FrameCloser {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameCloser>;
using Packet = std::unique_ptr<AVPacket, PacketCloser>;

// The library's text for an error code.
[[nodiscard]] QString describe(int code);

// Silences the library's own log lines once per process: failures are reported through errors.
void quietLibrary();

// Opens a local MPEG-4 file with its stream information read. Only the MPEG-4 reader, only the
// file protocol and no data references, so a playlist or reference movie posing as a part reads
// nothing else. Empty with `code` set on failure.
[[nodiscard]] Input openPart(const QString &path, int &code);

// The index of the best stream of a type, or -1.
[[nodiscard]] int bestStream(AVFormatContext *context, AVMediaType type);

// The file's length in microseconds: the container's, else its longest stream's.
[[nodiscard]] qint64 durationMicros(const AVFormatContext *context);

// The stream's first time stamp, 0 when unknown.
[[nodiscard]] qint64 startOf(const AVStream *stream);

// A decoder opened for the stream, or empty.
[[nodiscard]] Codec openDecoder(const AVStream *stream);

} // namespace av
