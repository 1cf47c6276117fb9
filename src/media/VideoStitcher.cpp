/*
 * Loads the video library on first use and offers joining and last-frame reading as coroutines
 * over its entry points. The blocking work runs off the main thread, with arguments captured by
 * value. Cancellation reaches a running join through a shared atomic flag, and failures to load
 * become a StitchError.
 */
#include "media/VideoStitcher.h"

#include "core/Async.h"
#include "core/Log.h"
#include "media/AvLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>

#include <dlfcn.h>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr auto videoStitcherTag = u"VideoStitcher";

// The library's entry points: already in the process when a program links it (tests, benchmarks),
// else loaded from the library folder beside the application's folder (installed: bin and
// lib/vantry; in the build folder: src and lib/vantry, or tests/<folder> and lib/vantry).
const VideoStitcher::AvEntryPoints *loadAvLibrary(QString &error)
{
    using Find = const VideoStitcher::AvEntryPoints *(*)();
    if (auto linked = reinterpret_cast<Find>(::dlsym(RTLD_DEFAULT, "vantry_av_entry_points")))
        return linked();
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString &folder : {u"../lib/vantry"_s, u"../../lib/vantry"_s}) {
        // The QLibrary object goes away at the end of the round, but the library stays loaded, so
        // the returned pointers remain valid.
        QLibrary library(here.filePath(folder + u"/libvantry_av"_s));
        if (auto found = reinterpret_cast<Find>(library.resolve("vantry_av_entry_points")))
            return found();
        error = library.errorString();
    }
    return nullptr;
}

// Loaded at the first video made; a StitchError of `kind` when the library cannot be loaded.
const VideoStitcher::AvEntryPoints &avLibrary(VideoStitcher::StitchError::Kind kind)
{
    static QString error;
    // Initialised once, even with several threads calling. A failed load is remembered too: later
    // calls throw again without another try.
    static const VideoStitcher::AvEntryPoints *const loaded = loadAvLibrary(error);
    if (!loaded) {
        logLine(videoStitcherTag, u"the video library could not be loaded: "_s + error, LogLevel::Warning);
        throw VideoStitcher::StitchError(kind, u"the video library could not be loaded"_s);
    }
    return *loaded;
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
    // This message is complete by itself, so a reason is ignored.
    if (kind == Kind::NoFrame)
        return u"The last frame of the previous part could not be read."_s;
    const QString base = u"The parts could not be joined into one video"_s;
    return reason ? base + u": "_s + *reason : base + u"."_s;
}

QCoro::Task<double> join(QStringList parts, std::optional<double> keepSeconds, QString output,
                         CancellationToken token)
{
    token.throwIfCancelled();
    // Shared because the work takes the flag by reference on another thread while the cancel
    // callback writes to it; each holds its own share.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const CancellationRegistration stop(token, [cancelled] { cancelled->store(true); });
    // Fetched before the work starts, so a missing library is reported without starting a job.
    const auto joinParts = avLibrary(StitchError::Kind::CannotExport).join;
    auto work = [joinParts, parts, keepSeconds, output, cancelled] {
        return joinParts(parts, keepSeconds, output, *cancelled);
    };
    auto joining = runOffMainThread(std::move(work));
    const double seconds = co_await std::move(joining);
    // Cancelling may come too late for the join to notice, after the file is complete. The file is
    // removed then, so a cancelled call leaves no output.
    if (token.isCancelled()) {
        QFile::remove(output);
        throw CancelledError();
    }
    logLine(videoStitcherTag, u"joined "_s + QString::number(parts.size()) + u" parts"_s, LogLevel::Debug);
    co_return seconds;
}

QCoro::Task<QByteArray> lastFrameJPEG(QString file)
{
    const auto takeFrame = avLibrary(StitchError::Kind::NoFrame).lastFrame;
    auto work = [takeFrame, file] { return takeFrame(file); };
    auto taking = runOffMainThread(std::move(work));
    co_return co_await std::move(taking);
}

} // namespace VideoStitcher
