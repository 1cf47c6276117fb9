#include "app/AppSetup.h"

#include "core/Log.h"
#include "platform/AppInfo.h"
#include "platform/ChromiumSandbox.h"
#include "rendering/EngineSwitches.h"
#include "rendering/WebSchemes.h"
#include "window/MediaImageProvider.h"
#include "window/RefusingNetworkAccess.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QtWebEngineQuick/QtWebEngineQuick>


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
    WebSchemes::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Generated videos play through the FFmpeg libraries the app already carries; the GStreamer
    // backend needs codec plugins a desktop may not have. A developer's own choice still wins.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QtWebEngineQuick::initialize();
}

void configureEngine(QQmlEngine &engine)
{
    engine.addImportPath(u"qrc:/qt/qml"_s);
    // Views draw text from outside; nothing they show may load from the network.
    static RefusingNetworkAccess refusing;
    engine.setNetworkAccessManagerFactory(&refusing);
    // The pictures of the media folder, decoded off the GUI thread; the engine owns the provider.
    engine.addImageProvider(u"media"_s, new MediaImageProvider);
}

} // namespace AppSetup
