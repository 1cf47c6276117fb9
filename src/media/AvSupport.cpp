/*
 * Opens a local video, picks a stream and sets up its decoder, with the FFmpeg objects held by
 * owners that free them on early returns. A caller opens the file first, then asks about its
 * streams and times. Lengths come in microseconds, but start times in the stream's own time base.
 */
#include "media/AvSupport.h"

#include <QFile>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>

namespace av {

QString describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void quietLibrary()
{
    // A local static is initialised once, even when several threads arrive together.
    static const bool once = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    Q_UNUSED(once);
}

Input openPart(const QString &path, int &code)
{
    quietLibrary();
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);
    AVFormatContext *raw = nullptr;
    // The "file:" prefix keeps a colon in the name from being read as another protocol.
    const QByteArray name = "file:" + QFile::encodeName(path);
    code = avformat_open_input(&raw, name.constData(), av_find_input_format("mp4"), &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (code < 0)
        return {};
    Input input(raw);
    code = avformat_find_stream_info(raw, nullptr);
    if (code < 0)
        return {};
    return input;
}

int bestStream(AVFormatContext *context, AVMediaType type)
{
    const int index = av_find_best_stream(context, type, -1, -1, nullptr, 0);
    return index < 0 ? -1 : index;
}

qint64 durationMicros(const AVFormatContext *context)
{
    if (context->duration > 0)
        return context->duration;
    qint64 longest = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        // A duration of 90000 in a 1/30000 time base becomes 3000000 microseconds. An unknown
        // duration is negative and is skipped; with none known the result is 0.
        if (stream->duration > 0)
            longest = std::max<qint64>(longest, av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q));
    }
    return longest;
}

qint64 startOf(const AVStream *stream)
{
    return stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
}

Codec openDecoder(const AVStream *stream)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    Codec decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return {};
    decoder->pkt_timebase = stream->time_base;
    // Zero lets FFmpeg choose the number of threads.
    decoder->thread_count = 0;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};
    return decoder;
}

} // namespace av
