// Start-up cost: for each kind of window, the time from starting the process to its first frame
// on screen, the longest time its GUI thread did not answer in the five seconds after it, and the
// resident memory after those five idle seconds; the median of a few starts, taking
// turns with as many starts of a bare window, its yardstick. The application runs as the real
// vantry-desktop on a profile of its own: fresh for the sign-in screen, with a stored session for
// the chat window. A frame counts when the window writes that its first frame was swapped
// (VANTRY_REPORT_FIRST_FRAME), which also makes it write its longest stall. Exits with 1 when a
// window never shows, another one does, or FFmpeg or the web engine is loaded after the idle
// seconds (the engine waits for the first request or reply page), so the smoke test catches a
// start-up that crashes, hangs or brings them in at the wrong time. Given the path of another
// build's vantry-desktop, that build starts too, taking turns with this one: an earlier build
// beside this one in one run.
#include "app/AppSetup.h"
#include "platform/SecretStore.h"
#include "account/GoogleOAuth.h"
#include "account/GoogleSession.h"

#include "BenchSize.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {
const int starts = benchSize(5, 1);
const int idleMilliseconds = benchSize(5000, 200);

struct Sample {
    double firstFrameMs = -1;
    double residentMb = -1;
    double longestStallMs = -1;
    // The process said what shows it is the window meant.
    bool confirmed = true;
    // Libraries loaded on demand that the process had loaded after its idle seconds.
    QStringList onDemandLoaded;
};

// The web engine comes with the first web view or request, FFmpeg with the first video; neither
// with the window.
QStringList onDemandLibrariesLoaded(qint64 pid)
{
    QFile maps(u"/proc/%1/maps"_s.arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const QByteArray mapped = maps.readAll();
    QStringList loaded;
    for (const char *library : {"libQt6WebEngineCore.so", "libavcodec.so"}) {
        if (mapped.contains(library))
            loaded.append(QString::fromLatin1(library));
    }
    return loaded;
}

// A profile of folders of its own, as a fresh installation has.
QProcessEnvironment profileEnvironment(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = folder + u'/' + QString::fromLatin1(name);
        QDir().mkpath(path);
        environment.insert(QString::fromLatin1(name), path);
    }
    const QString runtime = folder + u"/runtime"_s;
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    environment.insert(u"VANTRY_HOME"_s, folder + u"/vantry-home"_s);
    // One shader cache for every start, as the graphics driver keeps one per user: a profile of its
    // own must not make a window compile its shaders again when the others find theirs cached.
    environment.insert(u"MESA_SHADER_CACHE_DIR"_s, QDir(folder).filePath(u"../mesa-shader-cache"_s));
    environment.insert(u"VANTRY_REPORT_FIRST_FRAME"_s, u"1"_s);
    return environment;
}

double residentMegabytes(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// `expect`, when given, is a line the process writes when it shows the window meant.
// The bare window writes no stall line: it is not waited for.
Sample measure(const QString &program, const QProcessEnvironment &environment, const QByteArray &expect = {},
               bool reportsStalls = true)
{
    Sample sample;
    sample.confirmed = expect.isEmpty();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    QByteArray pending;
    bool waitsForStall = false;
    QObject::connect(&process, &QProcess::readyRead, [&] {
        pending += process.readAll();
        if (!expect.isEmpty() && pending.contains(expect))
            sample.confirmed = true;
        if (sample.firstFrameMs < 0 && pending.contains(AppSetup::firstFrameLine))
            sample.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
        const qsizetype stall = pending.indexOf(AppSetup::longestStallLine);
        if (sample.longestStallMs < 0 && stall >= 0 && pending.indexOf("ms\n", stall) > 0) {
            const QByteArray rest = pending.mid(stall + qsizetype(sizeof(AppSetup::longestStallLine)));
            sample.longestStallMs = rest.left(rest.indexOf(" ms")).trimmed().toDouble();
        }
        pending = pending.right(400);
    });
    // Sleeps between the process's lines: a loop polling for them would take a core from the
    // process it measures.
    QEventLoop waiting;
    QObject::connect(&process, &QProcess::readyRead, &waiting, [&] {
        if (sample.firstFrameMs >= 0 && (waitsForStall ? sample.longestStallMs >= 0 : true))
            waiting.quit();
    });
    QObject::connect(&process, &QProcess::finished, &waiting, &QEventLoop::quit);
    const auto waitAtMost = [&waiting](int milliseconds) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &waiting, &QEventLoop::quit);
        limit.start(milliseconds);
        waiting.exec();
    };
    clock.start();
    process.start(program, {});
    if (process.waitForStarted(60'000))
        waitAtMost(60'000);
    if (sample.firstFrameMs >= 0) {
        // The idle seconds end with the stall line, written when they are over.
        waitsForStall = reportsStalls;
        if (process.state() != QProcess::NotRunning && !(reportsStalls && sample.longestStallMs >= 0))
            waitAtMost(reportsStalls ? std::max(idleMilliseconds, AppSetup::stallWatchMs) + 10'000 : idleMilliseconds);
        sample.residentMb = residentMegabytes(process.processId());
        sample.onDemandLoaded = onDemandLibrariesLoaded(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(10'000))
        process.kill();
    process.waitForFinished(10'000);
    return sample;
}

// Stores a session that lasts a day in the key store of `environment`'s profile: the next start
// shows the chat window.
bool storeSession(const QProcessEnvironment &environment)
{
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QCoreApplication::applicationFilePath(), {u"--store-session"_s});
    return helper.waitForFinished(60'000) && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
}

QCoro::Task<bool> writeSession()
{
    GoogleSession session;
    session.accessToken = u"bench-access"_s;
    session.idToken = u"bench-id"_s;
    session.expiresAt = QDateTime::currentDateTimeUtc().addDays(1);
    session.userID = u"bench-user"_s;
    session.givenName = u"Bench"_s;
    auto writing = SecretStore::shared().set(session.toStoredJson(), GoogleOAuth::storeAccount.toString());
    co_return co_await std::move(writing);
}

// `expected`: the libraries loaded on demand that the window has loaded after its idle seconds.
bool wasShown(const Sample &sample, const QStringList &expected = {})
{
    if (sample.onDemandLoaded != expected)
        std::fprintf(stderr, "loaded after idle: %s, not %s\n", qPrintable(sample.onDemandLoaded.join(u", "_s)),
                     qPrintable(expected.join(u", "_s)));
    return sample.firstFrameMs >= 0 && sample.confirmed && sample.onDemandLoaded == expected;
}

// Prints the medians of the samples, and against the bare window's when given; gives the medians.
Sample report(const char *what, QList<Sample> samples, const std::optional<Sample> &bare = std::nullopt)
{
    const auto sorted = [&samples](double Sample::*field) {
        QList<double> values;
        for (const Sample &sample : samples)
            values.append(sample.*field);
        std::sort(values.begin(), values.end());
        return values.isEmpty() ? QList<double>{-1.0} : values;
    };
    const auto median = [&sorted](double Sample::*field) {
        const QList<double> values = sorted(field);
        return values[values.size() / 2];
    };
    const bool confirmed = std::all_of(samples.begin(), samples.end(), [](const Sample &s) { return s.confirmed; });
    const Sample medians{median(&Sample::firstFrameMs), median(&Sample::residentMb), median(&Sample::longestStallMs),
                         confirmed, {}};
    const QList<double> frames = sorted(&Sample::firstFrameMs);
    std::printf("%-34s %10.0f ms %10.1f MB   first frames %.0f..%.0f ms%s\n", what, medians.firstFrameMs,
                medians.residentMb, frames.constFirst(), frames.constLast(),
                confirmed ? "" : "  (another window showed)");
    if (medians.longestStallMs >= 0)
        std::printf("%-34s longest stall in the %d s after the first frame: %.0f ms at the median, %.0f at the most"
                    " (goal: at most 50 ms)\n",
                    "", AppSetup::stallWatchMs / 1000, medians.longestStallMs, sorted(&Sample::longestStallMs).constLast());
    if (bare && bare->firstFrameMs > 0)
        std::printf("%-34s %10.2fx    %+9.1f MB against the bare window (goal: at most 1.30x and +40 MB)\n", "",
                    medians.firstFrameMs / bare->firstFrameMs, medians.residentMb - bare->residentMb);
    std::fflush(stdout);
    return medians;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (QCoreApplication::arguments().contains(u"--store-session"_s)) {
        QCoreApplication::setApplicationName(u"Vantry"_s);
        return QCoro::waitFor(writeSession()) ? 0 : 1;
    }

    QTemporaryDir scratch;
    std::printf("Start-up, median of %d starts: first frame after the process starts; resident memory "
                "after %d s idle\n",
                starts, idleMilliseconds / 1000);
    std::printf("%-34s %13s %13s\n", "window", "first frame", "memory");

    // Each window's starts take turns with starts of the bare window, and its ratio is to those: a
    // machine that slows down or speeds up during the run then weighs on both alike. The sign-in
    // screen comes first, while the key store holds no session.
    const QString earlierBuild = QCoreApplication::arguments().value(1);
    QList<Sample> bare;
    // Each start of this build is followed by one of the earlier build, when given, with `program`.
    const auto besideBare = [&](const std::function<Sample(const QString &program)> &start) {
        QList<Sample> bareNow;
        QList<Sample> samples;
        QList<Sample> earlier;
        for (int i = 0; i < starts; ++i) {
            bareNow.append(
                measure(QStringLiteral(VANTRY_STARTUP_BARE_PATH), profileEnvironment(scratch.filePath(u"bare"_s)), {}, false));
            samples.append(start(QStringLiteral(VANTRY_DESKTOP_PATH)));
            if (!earlierBuild.isEmpty())
                earlier.append(start(earlierBuild));
        }
        bare.append(bareNow);
        return std::tuple{samples, earlier, report("bare Qt Quick window, one label", bareNow)};
    };
    const auto reportEarlier = [&](const QList<Sample> &earlier, const Sample &bareBeside) {
        if (!earlier.isEmpty())
            (void)report("  the earlier build, beside it", earlier, bareBeside);
    };

    int fresh = 0;
    const auto [signIn, earlierSignIn, bareBesideSignIn] = besideBare([&](const QString &program) {
        // A fresh profile each time.
        const QString folder = scratch.filePath(u"sign-in-%1"_s.arg(fresh++));
        return measure(program, profileEnvironment(folder));
    });
    report("Vantry, sign-in screen", signIn, bareBesideSignIn);
    reportEarlier(earlierSignIn, bareBesideSignIn);

    const QProcessEnvironment signedIn = profileEnvironment(scratch.filePath(u"signed-in"_s));
    if (!storeSession(signedIn)) {
        std::fprintf(stderr, "no key store to keep the session in: run under bench/app/startup.sh\n");
        return 1;
    }
    const auto [chat, earlierChat, bareBesideChat] = besideBare([&](const QString &program) {
        return measure(program, signedIn, "signed in from the stored session");
    });
    report("Vantry, chat window (signed in)", chat, bareBesideChat);
    reportEarlier(earlierChat, bareBesideChat);
    const auto nothingLoaded = [](const Sample &sample) { return wasShown(sample); };
    const bool shown = std::all_of(bare.begin(), bare.end(), nothingLoaded)
                       && std::all_of(signIn.begin(), signIn.end(), nothingLoaded)
                       && std::all_of(chat.begin(), chat.end(), nothingLoaded);
    if (!shown)
        std::fprintf(stderr, "a window never showed its first frame, another window showed, or it loaded the web "
                             "engine or FFmpeg when it should not have\n");
    return shown ? 0 : 1;
}
