/*
 * Makes small MP4 clips with known pictures and sound, and reads clips back into facts that a test
 * can compare. makeClip opens the encoders, writes the header, then feeds pictures and sound in
 * step through Writer before it flushes and writes the trailer. probeClip decodes the whole clip
 * and reports its size, length, last shade, first sound and damage. Time can be coded in the
 * brightness of a picture, and timeShade and shadeSeconds convert between the two.
 */
#include "ClipMaker.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace testsupport {

namespace {

constexpr int toneRate = 44100;
constexpr double tonePitch = 1000;

// Pure red, for example, gives 81, 90 and 239, with fractions cut off.
Shade shadeOf(QColor colour)
{
    // BT.601 studio range, enough to tell colours apart after a round trip.
    return Shade{int(16 + 0.257 * colour.red() + 0.504 * colour.green() + 0.098 * colour.blue()),
                 int(128 - 0.148 * colour.red() - 0.291 * colour.green() + 0.439 * colour.blue()),
                 int(128 + 0.439 * colour.red() - 0.368 * colour.green() - 0.071 * colour.blue())};
}

// Paints one YUV 4:2:0 picture, whose two colour planes have half the width and height. Rows are
// filled one by one because linesize may be larger than the width.
void fill(AVFrame *frame, Shade shade, bool grain, int index)
{
    for (int row = 0; row < frame->height; ++row)
        memset(frame->data[0] + row * frame->linesize[0], shade.y, size_t(frame->width));
    if (grain) {
        // The seed depends on the frame index alone, so the same frame gets the same grain on each
        // run.
        quint32 seed = quint32(index) * 2654435761u;
        for (int row = 0; row < frame->height; ++row) {
            uint8_t *line = frame->data[0] + row * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // A diagonal ramp from -32 to 31 that moves 4 pixels per frame. The noise adds -8
                // to 7, and the clamp keeps the sum within 16 to 235.
                const int wave = ((x + row + index * 4) % 64) - 32;
                line[x] = uint8_t(std::clamp(shade.y + wave + int(seed >> 28) - 8, 16, 235));
            }
        }
    }
    for (int row = 0; row < frame->height / 2; ++row) {
        memset(frame->data[1] + row * frame->linesize[1], shade.u, size_t(frame->width / 2));
        memset(frame->data[2] + row * frame->linesize[2], shade.v, size_t(frame->width / 2));
    }
}

// Owns the FFmpeg objects of one clip, so makeClip can return early at any step. The two streams
// belong to output and are freed with it.
struct Writer {
    AVFormatContext *output = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *picture = av_frame_alloc();
    AVFrame *sound = av_frame_alloc();
    // Samples sent so far, which is also the timestamp of the next sound frame, as the audio time
    // base is one sample.
    qint64 samples = 0;

    ~Writer()
    {
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&sound);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // The file has to be closed while the context that holds its handle still exists.
        if (output) {
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
    }

    // Moves the finished packets of one encoder into the file; false means that a write failed.
    // Both encoders share the packet, which works because the write takes over its contents and
    // leaves it blank.
    bool drain(AVCodecContext *encoder, AVStream *stream)
    {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            if (encoder == video)
                packet->duration = 1; // one frame, so the container's length counts the last frame too
            // The duration is set before this call because it counts in encoder units. At 25 fps
            // and a stream time base of 1/12800, a duration of 1 becomes 512.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output, packet) < 0)
                return false;
        }
        return true;
    }

    // Sound up to `until` samples: silence before the tone's start, the tone after it.
    bool soundUntil(qint64 until, std::optional<double> toneFrom)
    {
        // Only whole encoder frames are sent, and the rest waits for the next call. At 25 fps with
        // 1024 samples a frame, the first picture allows 1764 samples and gets one frame, the
        // second allows 3528 and gets two more. Without an audio encoder nothing happens, so
        // toneFrom is not read when it is empty.
        while (audio && samples + audio->frame_size <= until) {
            // The encoder may still hold the buffer of the previous frame, which must not change
            // under it.
            if (av_frame_make_writable(sound) < 0)
                return false;
            auto *data = reinterpret_cast<float *>(sound->data[0]);
            for (int i = 0; i < audio->frame_size; ++i) {
                // Time counts from the start of the clip, so the wave runs on smoothly from one
                // frame to the next.
                const double at = double(samples + i) / toneRate;
                data[i] = at >= *toneFrom ? float(0.5 * std::sin(2 * M_PI * tonePitch * at)) : 0.0f;
            }
            sound->pts = samples;
            samples += audio->frame_size;
            if (avcodec_send_frame(audio, sound) < 0 || !drain(audio, audioStream))
                return false;
        }
        return true;
    }
};

// Adds the video stream and prepares the picture that makeClip reuses for each frame. It must run
// before the header is written.
bool openVideo(Writer &w, const ClipSpec &spec)
{
    const AVCodec *codec = spec.h264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return false;
    w.videoStream = avformat_new_stream(w.output, nullptr);
    w.video = avcodec_alloc_context3(codec);
    w.video->width = spec.width;
    w.video->height = spec.height;
    w.video->pix_fmt = AV_PIX_FMT_YUV420P;
    w.video->time_base = AVRational{1, spec.fps};
    w.video->framerate = AVRational{spec.fps, 1};
    w.video->gop_size = spec.h264 ? spec.fps : 5;
    // With B-frames the encoder holds pictures back and emits packets out of display order, so the
    // flush at the end matters.
    w.video->max_b_frames = spec.h264 ? 3 : 0;
    // MP4 keeps the codec headers in the container. The flag takes effect only if it is set before
    // the encoder opens.
    if (w.output->oformat->flags & AVFMT_GLOBALHEADER)
        w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    if (spec.h264)
        av_dict_set(&options, "preset", "superfast", 0);
    // The parameters are copied after opening, since the encoder produces its header data then.
    const bool ok = avcodec_open2(w.video, codec, &options) >= 0
        && avcodec_parameters_from_context(w.videoStream->codecpar, w.video) >= 0;
    av_dict_free(&options);
    w.videoStream->time_base = w.video->time_base;
    if (ok && spec.rotation != 0) {
        auto *matrix = reinterpret_cast<int32_t *>(
            av_stream_new_side_data(w.videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        av_display_rotation_set(matrix, spec.rotation);
    }
    // Format and size must be known before the buffer is allocated.
    w.picture->format = w.video->pix_fmt;
    w.picture->width = w.video->width;
    w.picture->height = w.video->height;
    return ok && av_frame_get_buffer(w.picture, 0) >= 0;
}

bool openAudio(Writer &w)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return false;
    w.audioStream = avformat_new_stream(w.output, nullptr);
    w.audio = avcodec_alloc_context3(codec);
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&w.audio->ch_layout, &mono);
    w.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    w.audio->sample_rate = toneRate;
    w.audio->time_base = AVRational{1, toneRate};
    if (w.output->oformat->flags & AVFMT_GLOBALHEADER)
        w.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.audio, codec, nullptr) < 0
        || avcodec_parameters_from_context(w.audioStream->codecpar, w.audio) < 0)
        return false;
    w.audioStream->time_base = w.audio->time_base;
    w.sound->format = AV_SAMPLE_FMT_FLTP;
    // The encoder sets its frame size when it opens, so the sound buffer cannot be prepared
    // earlier.
    w.sound->nb_samples = w.audio->frame_size;
    w.sound->sample_rate = toneRate;
    av_channel_layout_copy(&w.sound->ch_layout, &mono);
    return av_frame_get_buffer(w.sound, 0) >= 0;
}

} // namespace

Shade timeShade(double seconds, int mark)
{
    return Shade{16 + int(std::lround(seconds * 20)), mark, 128};
}

double shadeSeconds(int luma)
{
    return (luma - 16) / 20.0;
}

bool makeClip(const QString &path, const ClipSpec &spec)
{
    av_log_set_level(AV_LOG_ERROR);
    const QByteArray name = QFile::encodeName(path);
    Writer w;
    if (avformat_alloc_output_context2(&w.output, nullptr, "mp4", name.constData()) < 0)
        return false;
    // Both streams must exist before the header is written, and the header must come before the
    // first packet.
    bool ok = openVideo(w, spec) && (!spec.toneFrom || openAudio(w));
    ok = ok && avio_open(&w.output->pb, name.constData(), AVIO_FLAG_WRITE) >= 0
        && avformat_write_header(w.output, nullptr) >= 0;
    for (int i = 0; ok && i < spec.frames; ++i) {
        ok = av_frame_make_writable(w.picture) >= 0;
        fill(w.picture, spec.shade ? spec.shade(i) : timeShade(double(i) / spec.fps, 128), spec.grain, i);
        w.picture->pts = i;
        // After picture i the sound is brought up to the end of that picture, which keeps the two
        // streams close together in the file.
        ok = ok && avcodec_send_frame(w.video, w.picture) >= 0 && w.drain(w.video, w.videoStream)
            && w.soundUntil(qint64(i + 1) * toneRate / spec.fps, spec.toneFrom);
    }
    // A null frame tells the encoder that no more input comes, so it hands out the pictures it
    // held back.
    ok = ok && avcodec_send_frame(w.video, nullptr) >= 0 && w.drain(w.video, w.videoStream);
    if (ok && w.audio)
        ok = avcodec_send_frame(w.audio, nullptr) >= 0 && w.drain(w.audio, w.audioStream);
    return ok && av_write_trailer(w.output) >= 0;
}

bool makeClip(const QString &path, int frames, QColor colour, QColor lastColour, int rotation)
{
    ClipSpec spec;
    spec.frames = frames;
    spec.rotation = rotation;
    // The last frame is tested first, so a clip of a single frame shows lastColour.
    spec.shade = [frames, first = shadeOf(colour), last = shadeOf(lastColour)](int frame) {
        return frame == frames - 1 ? last : first;
    };
    return makeClip(path, spec);
}

// Returns nullopt if the file cannot be opened or has no readable video stream. Trouble met while
// decoding is counted in damaged instead.
std::optional<ClipFacts> probeClip(const QString &path)
{
    AVFormatContext *raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&raw, name.constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    // Ownership begins after a successful open, because a failed one frees the context itself.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> input(raw, [](AVFormatContext *c) {
        avformat_close_input(&c);
    });
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return std::nullopt;
    const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return std::nullopt;
    const int audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ClipFacts facts;
    const AVStream *stream = raw->streams[video];
    facts.width = stream->codecpar->width;
    facts.height = stream->codecpar->height;
    facts.fps = av_q2d(stream->avg_frame_rate);
    facts.hasAudio = audio >= 0;
    size_t size = 0;
    if (const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size))
        facts.rotation = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));

    using Codec = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)>;
    const auto open = [&](int index) {
        const AVCodec *codec = avcodec_find_decoder(raw->streams[index]->codecpar->codec_id);
        Codec decoder(avcodec_alloc_context3(codec), [](AVCodecContext *c) { avcodec_free_context(&c); });
        avcodec_parameters_to_context(decoder.get(), raw->streams[index]->codecpar);
        decoder->pkt_timebase = raw->streams[index]->time_base;
        avcodec_open2(decoder.get(), codec, nullptr);
        return decoder;
    };
    Codec pictures = open(video);
    Codec sound = audio >= 0 ? open(audio) : Codec(nullptr, [](AVCodecContext *) {});
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    qint64 firstPts = AV_NOPTS_VALUE;
    qint64 lastEnd = 0;
    // Takes the frames that a decoder has ready. Needing more input or reaching the end is the
    // normal way out, and another error counts as damage.
    const auto receive = [&](AVCodecContext *decoder, int index) {
        for (;;) {
            const int code = avcodec_receive_frame(decoder, frame);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            if (code < 0) {
                ++facts.damaged;
                return;
            }
            const AVStream *from = raw->streams[index];
            if (index == video) {
                ++facts.frames;
                if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                    ++facts.damaged;
                const qint64 pts = frame->best_effort_timestamp;
                if (firstPts == AV_NOPTS_VALUE || pts < firstPts)
                    firstPts = pts;
                // A frame without a duration counts as one tick, so the end always lies past the
                // start.
                const qint64 end = pts + std::max<qint64>(frame->pkt_duration, 1);
                if (end >= lastEnd) {
                    lastEnd = end;
                    // The colour planes are half as large, so a quarter of the picture's size
                    // points at the same centre as half does in the brightness plane.
                    facts.last = Shade{frame->data[0][frame->height / 2 * frame->linesize[0] + frame->width / 2],
                                       frame->data[1][frame->height / 4 * frame->linesize[1] + frame->width / 4],
                                       frame->data[2][frame->height / 4 * frame->linesize[2] + frame->width / 4]};
                }
            } else if (!facts.firstSoundAt && frame->format == AV_SAMPLE_FMT_FLTP) {
                const auto *data = reinterpret_cast<const float *>(frame->extended_data[0]);
                for (int i = 0; i < frame->nb_samples; ++i) {
                    // The tone reaches 0.5 and, at 1000 Hz, stays below 0.1 for about three
                    // samples at most, so the threshold skips faint coding noise and still finds
                    // the start closely.
                    if (std::abs(data[i]) > 0.1f) {
                        facts.firstSoundAt = double(frame->best_effort_timestamp) * av_q2d(from->time_base)
                            + double(i) / frame->sample_rate;
                        break;
                    }
                }
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(raw, packet) >= 0) {
        AVCodecContext *decoder = packet->stream_index == video ? pictures.get()
            : packet->stream_index == audio                     ? sound.get()
                                                                : nullptr;
        if (decoder) {
            if (avcodec_send_packet(decoder, packet) < 0)
                ++facts.damaged;
            // Emptying the decoder after each packet leaves it ready to accept the next one.
            receive(decoder, packet->stream_index);
        }
        av_packet_unref(packet);
    }
    // A null packet makes the decoder release the frames it kept for reordering; without it the
    // last pictures would be missing.
    avcodec_send_packet(pictures.get(), nullptr);
    receive(pictures.get(), video);
    if (sound) {
        avcodec_send_packet(sound.get(), nullptr);
        receive(sound.get(), audio);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    // The length runs from the earliest start to the latest end: 25 frames of 512 ticks at 1/12800
    // make 1 second.
    if (firstPts != AV_NOPTS_VALUE)
        facts.videoSeconds = double(lastEnd - firstPts) * av_q2d(stream->time_base);
    return facts;
}

} // namespace testsupport
