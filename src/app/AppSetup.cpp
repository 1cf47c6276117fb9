#include "app/AppSetup.h"

#include "core/Log.h"
#include "platform/AppInfo.h"
#include "platform/ChromiumSandbox.h"
#include "rendering/EngineSwitches.h"
#include "window/MediaImageProvider.h"
#include "window/RefusingNetworkAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>

#include <cstdio>
#include <utility>


using namespace Qt::StringLiterals;

QT_BEGIN_NAMESPACE
// QtGui's setter of the context every later OpenGL context shares with; the web engine makes it
// the same way when it starts after the application object.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {
QOpenGLContext *ownSharedContext = nullptr;

void deleteSharedContext()
{
    qt_gl_set_global_share_context(nullptr);
    delete std::exchange(ownSharedContext, nullptr);
}
} // namespace

namespace AppSetup {

void beforeApplication(SharedContext sharedContext)
{
    installLogFormat();
    QCoreApplication::setApplicationName(QString::fromLatin1(AppInfo::applicationName));
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationVersion(AppInfo::version());
    ChromiumSandbox::disableWhereItCannotRun();
    EngineSwitches::apply();
    // The web engine is loaded with the first web view, from a QML plugin; it shares the window's
    // OpenGL contexts only when a shared context exists before the first window and Qt Quick
    // draws with OpenGL.
    if (sharedContext == SharedContext::WithApplication)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
    // Generated videos play through the FFmpeg libraries the app already carries; the GStreamer
    // backend needs codec plugins a desktop may not have. A developer's own choice still wins.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

SharedContextMaker::SharedContextMaker()
{
    QThread *gui = QThread::currentThread();
    m_thread.reset(QThread::create([this, gui] {
        // As the application object makes it for Qt::AA_ShareOpenGLContexts.
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(QSurfaceFormat::defaultFormat());
        if (!context->create())
            return;
        context->moveToThread(gui);
        m_context = std::move(context);
    }));
    m_thread->start();
}

SharedContextMaker::~SharedContextMaker()
{
    finish();
}

void SharedContextMaker::finish()
{
    if (!m_thread)
        return;
    m_thread->wait();
    m_thread.reset();
    if (!m_context || QOpenGLContext::globalShareContext())
        return;
    ownSharedContext = m_context.release();
    qt_gl_set_global_share_context(ownSharedContext);
    qAddPostRoutine(deleteSharedContext);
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
}

} // namespace AppSetup
