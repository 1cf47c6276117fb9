#include "app/AppSetup.h"

#include "core/Log.h"
#include "platform/AppInfo.h"
#include "rendering/WebSchemes.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QtWebEngineQuick/QtWebEngineQuick>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace AppSetup {

void beforeApplication()
{
    installLogFormat();
    QCoreApplication::setApplicationName(QString::fromLatin1(AppInfo::applicationName));
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationVersion(AppInfo::version());
    // As root Chromium refuses its sandbox; the pages we show load nothing from the network anyway.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") && ::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    WebSchemes::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngineQuick::initialize();
}

void configureEngine(QQmlEngine &engine)
{
    engine.addImportPath(u"qrc:/qt/qml"_s);
}

} // namespace AppSetup
