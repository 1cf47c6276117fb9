#include "app/AppSetup.h"

#include "core/Log.h"
#include "platform/AppInfo.h"
#include "platform/ChromiumSandbox.h"
#include "rendering/EngineSwitches.h"
#include "window/MediaImageProvider.h"
#include "window/RefusingNetworkAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>


using namespace Qt::StringLiterals;

namespace AppSetup {

void beforeApplication()
{
    installLogFormat();
    QCoreApplication::setApplicationName(QString::fromLatin1(AppInfo::applicationName));
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationVersion(AppInfo::version());
    ChromiumSandbox::disableWhereItCannotRun();
    EngineSwitches::apply();
    // The web engine is loaded with the first web view, from a QML plugin; it draws into the
    // window's OpenGL only when these are set before the application object, which then makes the
    // context that the windows' contexts and the web engine's share.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
    // Generated videos play through the FFmpeg libraries the app already carries; the GStreamer
    // backend needs codec plugins a desktop may not have. A developer's own choice still wins.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // Small pictures (model logos) share one texture, by default as large as the window rounded up
    // to a power of two: 8 MB, cleared and kept, for a few logos of 16 pixels. A developer's own
    // size still wins.
    for (const char *name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (qEnvironmentVariableIsEmpty(name))
            qputenv(name, "512");
    }
}

void configureEngine(QQmlEngine &engine)
{
    // Modules loaded on demand: installed beside the application, else in the build folder (for
    // every program built there). Added first, so the modules in the executable's resources still
    // come first.
    const QString installed = QDir(QCoreApplication::applicationDirPath()).filePath(u"../lib/vantry/qml"_s);
    for (const QString &folder : {installed, QStringLiteral(VANTRY_BUILD_QML_DIR)}) {
        if (QFileInfo::exists(folder + u"/Vantry/Web/qmldir"_s)) {
            engine.addImportPath(QDir::cleanPath(folder));
            break;
        }
    }
    engine.addImportPath(u"qrc:/qt/qml"_s);
    // Views draw text from outside; nothing they show may load from the network.
    static RefusingNetworkAccess refusing;
    engine.setNetworkAccessManagerFactory(&refusing);
    // The pictures of the media folder, decoded off the GUI thread; the engine owns the provider.
    engine.addImageProvider(u"media"_s, new MediaImageProvider);
}

namespace {

// Writes the longest time the GUI thread stayed away from its event loop over the first seconds
// after the first frame: a timer that should fire every few milliseconds, and how late it came.
void reportLongestStall(QQuickWindow &window)
{
    constexpr int tickMs = 5;
    auto *ticks = new QTimer(&window);
    ticks->setTimerType(Qt::PreciseTimer);
    ticks->setInterval(tickMs);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(ticks, &QTimer::timeout, ticks, [ticks, clock, last = qint64(0), longest = qint64(0)]() mutable {
        const qint64 now = clock->elapsed();
        longest = std::max(longest, now - last - tickMs);
        last = now;
        if (now < stallWatchMs)
            return;
        std::fprintf(stderr, "%s %lld ms\n", longestStallLine, static_cast<long long>(longest));
        std::fflush(stderr);
        ticks->deleteLater();
    });
    ticks->start();
}

} // namespace

void reportFirstFrame(QObject *window)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow || qEnvironmentVariableIsEmpty("VANTRY_REPORT_FIRST_FRAME"))
        return;
    // Swapped on the render thread; written straight away, with no log format in between.
    QObject::connect(
        quickWindow, &QQuickWindow::frameSwapped, quickWindow,
        [] {
            std::fprintf(stderr, "%s\n", firstFrameLine);
            std::fflush(stderr);
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    QObject::connect(
        quickWindow, &QQuickWindow::frameSwapped, quickWindow, [quickWindow] { reportLongestStall(*quickWindow); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

} // namespace AppSetup
