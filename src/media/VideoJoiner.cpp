/*
 * Decodes a list of clips one after another and encodes them again as one MP4 with H.264 pictures
 * and, when some clip has sound, AAC sound. joinBlocking makes a Joiner, whose run first plans how
 * much of each clip to take, then opens the encoders, writes the header, adds the parts in order,
 * drains the encoders and writes the trailer. Both tracks must exist before the header is written,
 * and everything must be drained before the trailer. The counters for frames and samples run
 * across the whole output instead of starting again per part, which keeps the joins free of gaps.
 * Errors travel as exceptions up to joinBlocking, which deletes the output.
 */
#include "media/VideoJoiner.h"

#include "core/Errors.h"
#include "media/AvSupport.h"
#include "media/VideoStitcher.h"

#include <QFile>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using VideoStitcher::StitchError;

constexpr int sampleRate = 48000;
// One tick is one sample, so a sound timestamp is simply the number of samples before it.
constexpr AVRational sampleBase{1, sampleRate};
constexpr AVRational fallbackRate{30, 1};
// Black in limited-range YUV is luma 16, not 0, and chroma 128 means no colour; zeroed chroma
// planes would show as green.
constexpr int studioBlack = 16;
constexpr int neutralChroma = 128;

[[noreturn]] void cannotExport(const QString &reason)
{
    throw StitchError(StitchError::Kind::CannotExport, reason);
}

// FFmpeg reports errors as negative codes, so counts and other results from zero up pass. EAGAIN
// and end of file are negative too: callers that expect them must sort them out before calling
// this.
void check(int code, const QString &what)
{
    if (code < 0)
        cannotExport(what + u" ("_s + av::describe(code) + u")"_s);
}

// Freeing the context does not close its file, so the file is closed first. After a successful
// run, or a failure before the file was opened, pb is null and avio_closep does nothing.
struct OutputCloser {
    void operator()(AVFormatContext *context) const
    {
        avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct ResampleCloser {
    void operator()(SwrContext *context) const { swr_free(&context); }
};
struct FifoCloser {
    void operator()(AVAudioFifo *fifo) const { av_audio_fifo_free(fifo); }
};
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Resample = std::unique_ptr<SwrContext, ResampleCloser>;
using Fifo = std::unique_ptr<AVAudioFifo, FifoCloser>;

// One opened clip and its chosen streams. An index below 0 means the clip has no such stream, and
// addPart then fills in black or silence.
struct Part {
    av::Input input;
    int video = -1;
    int audio = -1;
    // How much is used, counted from the clip's beginning. The sum over the parts is the length of
    // the output.
    qint64 take = 0; // microseconds
};

// The new planes hold undefined bytes, so the caller has to paint or scale over the whole picture
// before it is shown.
av::Frame pictureFrame(int width, int height)
{
    av::Frame frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame.get(), 0), u"no memory for a picture"_s);
    return frame;
}

void paintBlack(AVFrame *frame)
{
    // Goes row by row because linesize may be larger than the width: the buffer pads its rows for
    // alignment.
    for (int row = 0; row < frame->height; ++row)
        std::memset(frame->data[0] + row * frame->linesize[0], studioBlack, size_t(frame->width));
    for (int plane = 1; plane <= 2; ++plane) {
        // Chroma planes have half the size in both directions, rounded up so that an odd last row
        // or column is covered.
        for (int row = 0; row < (frame->height + 1) / 2; ++row)
            std::memset(frame->data[plane] + row * frame->linesize[plane], neutralChroma, size_t(frame->width + 1) / 2);
    }
}

// The even-sized rectangle, centred, in which a picture fits the output keeping its aspect.
struct Fit {
    int x = 0, y = 0, width = 0, height = 0;
};

// The side that limits the picture keeps the full output size and the other is scaled. For
// 1080x1920 into 1920x1080 the height limits: the width is 1080 * 1080 / 1920 = 607.5, rounded to
// 608, and x is (1920 - 608) / 2 = 656.
Fit fitInto(int width, int height, int intoWidth, int intoHeight)
{
    Fit fit{0, 0, intoWidth, intoHeight};
    // Compares the two aspect ratios by cross-multiplying, in 64 bits so that large sizes do not
    // overflow.
    if (qint64(width) * intoHeight > qint64(height) * intoWidth)
        fit.height = int(std::lround(double(height) * intoWidth / width));
    else
        fit.width = int(std::lround(double(width) * intoHeight / height));
    // Sizes and offsets are made even because a chroma sample covers two pixels each way; an odd
    // offset would shift colour against brightness. The lower bound of 2 keeps a very thin picture
    // from vanishing.
    fit.width = std::clamp(fit.width & ~1, 2, intoWidth);
    fit.height = std::clamp(fit.height & ~1, 2, intoHeight);
    fit.x = ((intoWidth - fit.width) / 2) & ~1;
    fit.y = ((intoHeight - fit.height) / 2) & ~1;
    return fit;
}

// Holds the state of a single join. It keeps a reference to the cancel flag, which must outlive
// it, and it cannot be copied because it owns the raw m_scale pointer.
class Joiner
{
public:
    explicit Joiner(const std::atomic<bool> &cancelled)
        : m_cancelled(cancelled)
    {
    }
    // The scaler stays a raw pointer since sws_getCachedContext frees and replaces it by itself.
    // Freeing null is fine when no picture was scaled.
    ~Joiner() { sws_freeContext(m_scale); }
    Joiner(const Joiner &) = delete;
    Joiner &operator=(const Joiner &) = delete;

    double run(const QStringList &paths, std::optional<double> keepSeconds, const QString &outputPath);

private:
    void throwIfCancelled() const
    {
        // Relaxed order is enough: the flag stands alone and no other data is published through
        // it.
        if (m_cancelled.load(std::memory_order_relaxed))
            throw CancelledError();
    }
    std::vector<Part> planParts(const QStringList &paths, std::optional<double> keepSeconds);
    void openVideo(AVFormatContext *input, const AVStream *first);
    void openAudio();
    void addPart(Part &part, qint64 start);
    void setPicture(const AVFrame *source);
    void emitPictureUntil(qint64 micros);
    void queueSound(const AVFrame *frame, qint64 sampleEnd);
    void padSilenceUntil(qint64 sampleEnd);
    void encodeQueuedSound(bool last);
    void encode(AVCodecContext *encoder, AVStream *stream, const AVFrame *frame);

    const std::atomic<bool> &m_cancelled;
    Output m_output;
    av::Codec m_videoEncoder;
    av::Codec m_audioEncoder;
    // Both streams belong to m_output and are freed with it. m_audioStream stays null when no part
    // has sound.
    AVStream *m_videoStream = nullptr;
    AVStream *m_audioStream = nullptr;
    av::Packet m_packet{av_packet_alloc()};
    // The picture now showing. It is kept until the time of the next one is known, because that
    // decides how many output frames it fills.
    av::Frame m_picture;
    SwsContext *m_scale = nullptr;
    // Number of the next output frame, counted over all parts. It is also that frame's timestamp
    // in the video encoder's time base.
    qint64 m_nextFrame = 0;
    Resample m_resample;
    Fifo m_fifo;
    // Scratch buffer for converted sound, replaced by a larger one when a frame needs more room.
    av::Frame m_converted;
    av::Frame m_silence;
    qint64 m_queued = 0; // samples put in the queue so far
    // Samples handed to the encoder so far. m_queued minus this is what still waits in m_fifo.
    qint64 m_soundPts = 0;
};

// Hands out the length kept from the front. With 20 seconds to keep and parts of 8 seconds, the
// takes are 8, 8 and 4 seconds, and a fourth path is not opened. A length of zero or less gives an
// empty plan, which run refuses as having no video track.
std::vector<Part> Joiner::planParts(const QStringList &paths, std::optional<double> keepSeconds)
{
    // Later files are never opened once the length kept is reached.
    // Without a length to keep, no limit: every part is taken whole.
    const qint64 limit = keepSeconds ? std::llround(*keepSeconds * AV_TIME_BASE) : std::numeric_limits<qint64>::max();
    std::vector<Part> parts;
    qint64 planned = 0;
    for (const QString &path : paths) {
        throwIfCancelled();
        if (limit - planned <= 0)
            break;
        Part part;
        int code = 0;
        part.input = av::openPart(path, code);
        if (!part.input)
            cannotExport(u"a part could not be read ("_s + av::describe(code) + u")"_s);
        part.video = av::bestStream(part.input.get(), AVMEDIA_TYPE_VIDEO);
        part.audio = av::bestStream(part.input.get(), AVMEDIA_TYPE_AUDIO);
        const qint64 duration = av::durationMicros(part.input.get());
        part.take = std::min(duration, limit - planned);
        planned += part.take;
        parts.push_back(std::move(part));
    }
    return parts;
}

// Takes size, frame rate and orientation for the whole output from the given stream. m_output must
// exist already, and the header must not be written yet.
void Joiner::openVideo(AVFormatContext *input, const AVStream *first)
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        cannotExport(u"no H.264 encoder"_s);
    m_videoEncoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext *encoder = m_videoEncoder.get();
    AVRational rate = av_guess_frame_rate(input, const_cast<AVStream *>(first), nullptr);
    // An unknown rate, or one above 120, would give a useless time base or far too many frames, so
    // 30 is used instead.
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 120)
        rate = fallbackRate;
    // The 4:2:0 format needs even sizes, so 1279 becomes 1278.
    encoder->width = std::max(2, first->codecpar->width & ~1);
    encoder->height = std::max(2, first->codecpar->height & ~1);
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per frame: at 30 frames a second, timestamp 45 stands for 1.5 seconds.
    encoder->time_base = av_inv_q(rate);
    encoder->framerate = rate;
    encoder->thread_count = 0;
    // MP4 keeps the codec's setup data once in its header, so the encoder must hand it over
    // separately and not inside the packets.
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", "20", 0);
    const int code = avcodec_open2(encoder, codec, &options);
    // Freed before the check, since check may throw and the options would leak.
    av_dict_free(&options);
    check(code, u"the H.264 encoder could not start"_s);

    m_videoStream = avformat_new_stream(m_output.get(), nullptr);
    if (!m_videoStream)
        cannotExport(u"no video track"_s);
    // Has to follow avcodec_open2, which fills in the setup data copied here.
    check(avcodec_parameters_from_context(m_videoStream->codecpar, encoder), u"no video track"_s);
    m_videoStream->time_base = encoder->time_base;
    m_videoStream->avg_frame_rate = rate;
    // The first part's orientation holds for the whole video.
    size_t size = 0;
    // The pixels are encoded as stored, without turning them, so a player needs this matrix to
    // show a rotated clip upright. If the copy cannot be allocated, the join goes on without it.
    if (const uint8_t *matrix = av_stream_get_side_data(first, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
        if (uint8_t *copy = av_stream_new_side_data(m_videoStream, AV_PKT_DATA_DISPLAYMATRIX, size))
            std::memcpy(copy, matrix, size);
    }
}

// Sets one fixed sound format, stereo planar float at 48 kHz, to which queueSound converts the
// sound of every part. Like openVideo, it needs m_output and must come before the header.
void Joiner::openAudio()
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        cannotExport(u"no AAC encoder"_s);
    m_audioEncoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext *encoder = m_audioEncoder.get();
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    check(av_channel_layout_copy(&encoder->ch_layout, &stereo), u"no AAC encoder"_s);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = sampleRate;
    encoder->time_base = sampleBase;
    encoder->bit_rate = 160000;
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(encoder, codec, nullptr), u"the AAC encoder could not start"_s);

    m_audioStream = avformat_new_stream(m_output.get(), nullptr);
    if (!m_audioStream)
        cannotExport(u"no audio track"_s);
    check(avcodec_parameters_from_context(m_audioStream->codecpar, encoder), u"no audio track"_s);
    m_audioStream->time_base = sampleBase;

    // Sized only after the encoder is open, because frame_size is not known earlier. Four blocks
    // are a starting size; the queue grows when more is written.
    m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, encoder->frame_size * 4));
    m_silence.reset(av_frame_alloc());
    m_silence->format = AV_SAMPLE_FMT_FLTP;
    m_silence->nb_samples = encoder->frame_size;
    check(av_channel_layout_copy(&m_silence->ch_layout, &stereo), u"no memory for sound"_s);
    check(av_frame_get_buffer(m_silence.get(), 0), u"no memory for sound"_s);
    // One encoder block of silence, filled once here and reused by padSilenceUntil for every gap.
    av_samples_set_silence(m_silence->data, 0, m_silence->nb_samples, 2, AV_SAMPLE_FMT_FLTP);
    if (!m_fifo)
        cannotExport(u"no memory for sound"_s);
}

// Passes one frame to the encoder and writes all packets that are ready, which may be none or
// several. A null frame drains the encoder, after which it accepts no more frames.
void Joiner::encode(AVCodecContext *encoder, AVStream *stream, const AVFrame *frame)
{
    check(avcodec_send_frame(encoder, frame), u"the video could not be encoded"_s);
    for (;;) {
        const int code = avcodec_receive_packet(encoder, m_packet.get());
        // EAGAIN means the encoder wants another frame first, and end of file means it is fully
        // drained. Neither is an error.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return;
        check(code, u"the video could not be encoded"_s);
        // Every picture lasts one frame; the container's length then counts the last one too.
        if (encoder == m_videoEncoder.get() && m_packet->duration == 0)
            m_packet->duration = 1;
        // Writing the header may change a stream's time base, so times are converted from the
        // encoder's. If the stream uses 1/15360, one tick of 1/30 becomes 512. The duration above
        // is in encoder ticks and must be set before this.
        av_packet_rescale_ts(m_packet.get(), encoder->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        // Takes over the packet's data and leaves m_packet blank for the next round. It also
        // orders the packets of both tracks by time, so sound and pictures need not arrive
        // strictly alternating.
        check(av_interleaved_write_frame(m_output.get(), m_packet.get()), u"the video could not be written"_s);
    }
}

// Scales a decoded picture into a new frame and makes it the current one. The old frame is not
// overwritten, because the encoder may still hold references to its pixels.
void Joiner::setPicture(const AVFrame *source)
{
    const int width = m_videoEncoder->width;
    const int height = m_videoEncoder->height;
    av::Frame picture = pictureFrame(width, height);
    const Fit fit = fitInto(source->width, source->height, width, height);
    if (fit.width != width || fit.height != height)
        paintBlack(picture.get());
    // Reuses the scaler while sizes and format stay the same and builds a new one when they
    // change, as they may at the start of a part.
    m_scale = sws_getCachedContext(m_scale, source->width, source->height, AVPixelFormat(source->format), fit.width,
                                   fit.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scale)
        cannotExport(u"a part's picture could not be scaled"_s);
    // Points at the top left corner of the fitted rectangle in each plane, so the scaler leaves
    // the black bars alone. The even offsets halve exactly: x = 656 is column 328 in the chroma
    // planes.
    uint8_t *planes[4] = {
        picture->data[0] + fit.y * picture->linesize[0] + fit.x,
        picture->data[1] + fit.y / 2 * picture->linesize[1] + fit.x / 2,
        picture->data[2] + fit.y / 2 * picture->linesize[2] + fit.x / 2,
        nullptr,
    };
    const int strides[4] = {picture->linesize[0], picture->linesize[1], picture->linesize[2], 0};
    sws_scale(m_scale, source->data, source->linesize, 0, source->height, planes, strides);
    m_picture = std::move(picture);
}

// Needs a current picture, so callers set one first. At 30 frames a second and a time of 100000,
// frames 0, 1 and 2 are written; frame 3 starts exactly at 100000 and is left for the next
// picture. Pictures that come faster than the output rate may thus get no frame, and slower ones
// are repeated.
void Joiner::emitPictureUntil(qint64 micros)
{
    // Every output frame that starts before the time shows the current picture: this is how a
    // part of another frame rate is brought to the first part's.
    while (av_rescale_q(m_nextFrame, m_videoEncoder->time_base, AV_TIME_BASE_Q) < micros) {
        // A clone shares the pixels but has its own timestamp, so repeating a picture copies no
        // image data.
        av::Frame frame(av_frame_clone(m_picture.get()));
        if (!frame)
            cannotExport(u"no memory for a picture"_s);
        frame->pts = m_nextFrame++;
        encode(m_videoEncoder.get(), m_videoStream, frame.get());
    }
}

// Converts decoded sound to the encoder's format and queues it, dropping whatever goes past
// sampleEnd.
void Joiner::queueSound(const AVFrame *frame, qint64 sampleEnd)
{
    if (!m_resample) {
        AVChannelLayout layout{};
        // Some streams give only a channel count. The usual layout for that count is assumed then,
        // with at least one channel.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
            av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
        else
            check(av_channel_layout_copy(&layout, &frame->ch_layout), u"a part's sound could not be read"_s);
        SwrContext *raw = nullptr;
        const int code = swr_alloc_set_opts2(&raw, &m_audioEncoder->ch_layout, AV_SAMPLE_FMT_FLTP, sampleRate,
                                             &layout, AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        // Takes ownership before the checks, so a throw does not leak the resampler.
        m_resample.reset(raw);
        check(code, u"a part's sound could not be converted"_s);
        check(swr_init(raw), u"a part's sound could not be converted"_s);
    }
    // An upper bound that includes samples the resampler still holds from earlier frames; the true
    // count is what swr_convert returns.
    const int room = swr_get_out_samples(m_resample.get(), frame->nb_samples);
    if (room <= 0)
        return;
    // nb_samples serves as the buffer's capacity here, not as the number of samples it holds.
    if (!m_converted || m_converted->nb_samples < room) {
        m_converted.reset(av_frame_alloc());
        m_converted->format = AV_SAMPLE_FMT_FLTP;
        m_converted->nb_samples = room;
        check(av_channel_layout_copy(&m_converted->ch_layout, &m_audioEncoder->ch_layout), u"no memory for sound"_s);
        check(av_frame_get_buffer(m_converted.get(), 0), u"no memory for sound"_s);
    }
    const int made = swr_convert(m_resample.get(), m_converted->data, room,
                                 const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    check(made, u"a part's sound could not be converted"_s);
    const qint64 wanted = std::min<qint64>(made, sampleEnd - m_queued);
    if (wanted > 0) {
        check(av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(m_converted->data), int(wanted)),
              u"no memory for sound"_s);
        m_queued += wanted;
    }
}

// Does nothing when the queue has already reached sampleEnd. One missing second with blocks of
// 1024 samples takes 46 full blocks and one of 896.
void Joiner::padSilenceUntil(qint64 sampleEnd)
{
    while (m_queued < sampleEnd) {
        const int count = int(std::min<qint64>(sampleEnd - m_queued, m_silence->nb_samples));
        check(av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void **>(m_silence->data), count),
              u"no memory for sound"_s);
        m_queued += count;
    }
}

// The encoder wants blocks of frame_size samples, and only the final one may be shorter. Without
// `last`, a remainder stays queued and is completed by the next part's sound, so a join adds no
// padding in the middle.
void Joiner::encodeQueuedSound(bool last)
{
    const int size = m_audioEncoder->frame_size;
    while (av_audio_fifo_size(m_fifo.get()) >= size || (last && av_audio_fifo_size(m_fifo.get()) > 0)) {
        const int count = std::min(size, av_audio_fifo_size(m_fifo.get()));
        av::Frame chunk(av_frame_alloc());
        chunk->format = AV_SAMPLE_FMT_FLTP;
        chunk->nb_samples = count;
        chunk->sample_rate = sampleRate;
        check(av_channel_layout_copy(&chunk->ch_layout, &m_audioEncoder->ch_layout), u"no memory for sound"_s);
        check(av_frame_get_buffer(chunk.get(), 0), u"no memory for sound"_s);
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void **>(chunk->data), count);
        chunk->pts = m_soundPts;
        m_soundPts += count;
        encode(m_audioEncoder.get(), m_audioStream, chunk.get());
    }
}

// Appends one part that begins at `start` microseconds in the output. It decodes packets until
// both tracks are full or the file ends, then stretches the picture and the sound to the part's
// exact end.
void Joiner::addPart(Part &part, qint64 start)
{
    AVFormatContext *input = part.input.get();
    const qint64 end = start + part.take;
    // Converted from the absolute end and not from the part's own length, so rounding does not add
    // up over many parts.
    const qint64 sampleEnd = av_rescale_q(end, AV_TIME_BASE_Q, sampleBase);
    av::Codec video;
    if (part.video >= 0) {
        video = av::openDecoder(input->streams[part.video]);
        if (!video)
            cannotExport(u"a part's picture could not be decoded"_s);
    }
    av::Codec audio;
    if (m_audioEncoder && part.audio >= 0) {
        audio = av::openDecoder(input->streams[part.audio]);
        if (!audio)
            cannotExport(u"a part's sound could not be decoded"_s);
    }
    m_resample.reset(); // made from this part's first sound
    const AVStream *videoStream = video ? input->streams[part.video] : nullptr;
    bool pictured = false;
    // A missing stream counts as done from the start, so the loops below do not wait for it.
    bool videoDone = !video;
    bool audioDone = !audio;
    // Shared by pictures and sound, which is why both lambdas release it after each use.
    av::Frame frame(av_frame_alloc());
    av::Packet packet(av_packet_alloc());

    const auto takePictures = [&] {
        while (!videoDone) {
            const int code = avcodec_receive_frame(video.get(), frame.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            check(code, u"a part's picture could not be decoded"_s);
            const qint64 stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                                 : frame->pts;
            // `at` is relative to the part's beginning. A picture without a timestamp is placed at
            // the next free output frame.
            const qint64 at = stamp == AV_NOPTS_VALUE
                ? av_rescale_q(m_nextFrame, m_videoEncoder->time_base, AV_TIME_BASE_Q) - start
                : av_rescale_q(stamp - av::startOf(videoStream), videoStream->time_base, AV_TIME_BASE_Q);
            if (at >= part.take) {
                videoDone = true; // the cut: later frames are never shown
            } else {
                // A new picture ends the one before it. The first has none before it in this part,
                // so it also covers any time between the part's start and its own timestamp.
                if (pictured)
                    emitPictureUntil(start + at);
                setPicture(frame.get());
                pictured = true;
            }
            av_frame_unref(frame.get());
        }
    };
    const auto takeSound = [&] {
        while (!audioDone) {
            const int code = avcodec_receive_frame(audio.get(), frame.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return;
            check(code, u"a part's sound could not be decoded"_s);
            queueSound(frame.get(), sampleEnd);
            av_frame_unref(frame.get());
            // Stops decoding sound once the part's share is queued, even if the file has more.
            audioDone = m_queued >= sampleEnd;
            encodeQueuedSound(false);
        }
    };
    // A damaged packet is skipped; the decoder carries on from the next one.
    const auto send = [](AVCodecContext *decoder, const AVPacket *data) {
        // Callers take all ready frames after each send. Otherwise the decoder could refuse the
        // next packet with EAGAIN, which counts as a failure here.
        const int code = avcodec_send_packet(decoder, data);
        if (code < 0 && code != AVERROR_INVALIDDATA && code != AVERROR_EOF)
            check(code, u"a part could not be decoded"_s);
    };

    while (!(videoDone && audioDone)) {
        throwIfCancelled();
        const int code = av_read_frame(input, packet.get());
        if (code == AVERROR_EOF)
            break;
        check(code, u"a part could not be read"_s);
        if (!videoDone && packet->stream_index == part.video) {
            send(video.get(), packet.get());
            takePictures();
        } else if (!audioDone && packet->stream_index == part.audio) {
            send(audio.get(), packet.get());
            takeSound();
        }
        av_packet_unref(packet.get());
    }
    // Decoders hold frames back, for instance to reorder them. The null packet releases those,
    // without which the last pictures would be lost.
    if (!videoDone) {
        send(video.get(), nullptr);
        takePictures();
    }
    if (!audioDone) {
        send(audio.get(), nullptr);
        takeSound();
    }
    // A part without pictures shows black for its length, as a gap would.
    if (!pictured) {
        // Also reached when a stream exists but gave no picture before the cut. Without this, the
        // previous part's last picture would stay on screen.
        m_picture = pictureFrame(m_videoEncoder->width, m_videoEncoder->height);
        paintBlack(m_picture.get());
    }
    // Holds the last picture up to the part's end, so the next part starts at the right frame.
    emitPictureUntil(end);
    if (m_audioEncoder) {
        // Sound shorter than its part, or none at all, is filled with silence to keep it in step.
        padSilenceUntil(sampleEnd);
        encodeQueuedSound(false);
    }
}

double Joiner::run(const QStringList &paths, std::optional<double> keepSeconds, const QString &outputPath)
{
    std::vector<Part> parts = planParts(paths, keepSeconds);
    // The first part that has pictures sets the shape, which need not be the first in the list.
    const auto shaped = std::find_if(parts.begin(), parts.end(), [](const Part &part) { return part.video >= 0; });
    if (shaped == parts.end())
        cannotExport(u"no video track"_s);
    const bool sound = std::any_of(parts.begin(), parts.end(), [](const Part &part) { return part.audio >= 0; });

    // The prefix keeps FFmpeg from reading a path with a colon in it as the name of a protocol.
    const QByteArray name = "file:" + QFile::encodeName(outputPath);
    AVFormatContext *raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr) < 0 || !raw)
        cannotExport(u"no exporter"_s);
    m_output.reset(raw);
    openVideo(shaped->input.get(), shaped->input->streams[shaped->video]);
    if (sound)
        openAudio();
    check(avio_open(&m_output->pb, name.constData(), AVIO_FLAG_WRITE), u"the video could not be written"_s);
    check(avformat_write_header(m_output.get(), nullptr), u"the video could not be written"_s);

    qint64 cursor = 0;
    for (Part &part : parts) {
        addPart(part, cursor);
        cursor += part.take;
        // Closes each input as soon as it is used up, since planParts opened them all beforehand.
        part.input.reset();
    }
    encode(m_videoEncoder.get(), m_videoStream, nullptr);
    if (m_audioEncoder) {
        // The short last block has to go in before the null frame, after which the encoder takes
        // nothing more.
        encodeQueuedSound(true);
        encode(m_audioEncoder.get(), m_audioStream, nullptr);
    }
    check(av_write_trailer(m_output.get()), u"the video could not be written"_s);
    // Closed here and not left to OutputCloser, which would ignore an error from writing the last
    // bytes.
    check(avio_closep(&m_output->pb), u"the video could not be written"_s);
    return double(cursor) / AV_TIME_BASE;
}

} // namespace

namespace VideoStitcher {

double joinBlocking(const QStringList &parts, std::optional<double> keepSeconds, const QString &output,
                    const std::atomic<bool> &cancelled)
{
    av::quietLibrary();
    // Removes an older file of that name first, so a join that fails early does not leave it
    // looking like a result.
    QFile::remove(output);
    try {
        Joiner joiner(cancelled);
        return joiner.run(parts, keepSeconds, output);
    } catch (...) {
        // The joiner is gone and its file closed: nothing half-written stays behind.
        QFile::remove(output);
        throw;
    }
}

} // namespace VideoStitcher
