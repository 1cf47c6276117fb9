// Joining two 10-second 720p H.264 parts cut at 15 s, in frames per second, beside the ffmpeg
// command-line tool doing the same join (concat filter, same encoder settings) on the same files.
#include "media/VideoJoiner.h"

#include "BenchSize.h"
#include "ClipMaker.h"
#include "RatioReporter.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Tiny runs join two parts of a second at a small size.
constexpr int fps = 30;
// In a full run the cut falls inside the second part: all 10 s of the first, then 5 s of the
// second.
const double keepSeconds = benchSize(15, 1);
// Frames in the joined output, for the rate: 15 s at 30 fps is 450, and a tiny run keeps 30.
const double framesKept = keepSeconds * fps;

// The folder must stay declared before the two paths: members are initialised in declaration
// order, and both paths are built from it.
struct Parts {
    QTemporaryDir folder;
    QString first = folder.filePath(u"first.mp4"_s);
    QString second = folder.filePath(u"second.mp4"_s);
    bool made = false;

    Parts()
    {
        testsupport::ClipSpec spec;
        spec.frames = benchSize(10, 1) * fps;
        spec.fps = fps;
        spec.width = benchSize(1280, 320);
        spec.height = benchSize(720, 180);
        spec.h264 = true;
        spec.grain = true;
        spec.toneFrom = 0.0;
        made = testsupport::makeClip(first, spec) && testsupport::makeClip(second, spec);
    }
};

// The parts, made once; none (and the benchmark marked failed) when they could not be made.
Parts *readyParts(benchmark::State &state)
{
    // Built on the first call and shared by both benchmarks, so making the clips stays out of the
    // timed loops and both read the same files.
    static Parts made;
    if (!made.made) {
        state.SkipWithError("the parts could not be made");
        return nullptr;
    }
    return &made;
}

void reportFrames(benchmark::State &state)
{
    // kIsRate divides the total by the measured time, which UseRealTime makes wall time: 450
    // frames in 3 s show as 150.
    state.counters["fps"] = benchmark::Counter(framesKept * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Join(benchmark::State &state)
{
    Parts *ready = readyParts(state);
    if (!ready)
        return;
    Parts &files = *ready;
    const QString output = files.folder.filePath(u"joined.mp4"_s);
    const std::atomic<bool> cancelled{false};
    for (auto _ : state) {
        const double seconds =
            VideoStitcher::joinBlocking({files.first, files.second}, keepSeconds, output, cancelled);
        benchmark::DoNotOptimize(seconds);
    }
    reportFrames(state);
}

void BM_FfmpegConcatReference(benchmark::State &state)
{
    Parts *ready = readyParts(state);
    if (!ready)
        return;
    Parts &files = *ready;
    const QString output = files.folder.filePath(u"reference.mp4"_s);
    // -y lets a repeated run overwrite the output, and -t cuts it at the length BM_Join keeps.
    const QStringList arguments{
        u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, files.first, u"-i"_s, files.second, u"-filter_complex"_s,
        u"[0:v][0:a][1:v][1:a]concat=n=2:v=1:a=1[v][a]"_s, u"-map"_s, u"[v]"_s, u"-map"_s, u"[a]"_s, u"-t"_s,
        QString::number(keepSeconds), u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"veryfast"_s, u"-crf"_s, u"20"_s,
        u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"160k"_s, output};
    for (auto _ : state) {
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s, arguments);
        // -1 waits without limit, as the default of 30 s could run out during a slow encode. The
        // wait also returns false when ffmpeg could not start.
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed or is not installed");
            return;
        }
    }
    reportFrames(state);
}

// Wall time is needed for the comparison: ffmpeg works in a child process, whose processor time is
// not counted as this thread's.
BENCHMARK(BM_Join)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegConcatReference)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The second and third strings repeat the function names above, so renaming a benchmark means
    // changing them too.
    return runWithRatios(argc, argv,
                         {{"join of two parts", "BM_Join", "BM_FfmpegConcatReference", "the ffmpeg tool, concat filter"}});
}
