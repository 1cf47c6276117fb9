#include "app/AppSetup.h"
#include "app/AppStartup.h"
#include "core/Log.h"
#include "platform/SingleInstance.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VantryPlugin)

#if defined(VANTRY_SANITIZE_BUILD)
// Chromium inside QtWebEngine frees some of its own objects through a base of another size, as
// the start's warm-up page goes; that is its code, not ours. ASAN_OPTIONS still wins.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char *argv[])
{
    installLogFormat();
    // A second start hands its URLs to the running instance and ends before it sets anything up.
    const QList<QUrl> opened = AppStartup::urlsInArguments(argc, argv);
    SingleInstance instance;
    switch (instance.forward(opened, qgetenv("XDG_ACTIVATION_TOKEN"))) {
    case SingleInstance::Handover::Delivered:
        return 0;
    case SingleInstance::Handover::Busy: {
        // It keeps its socket: a second instance would miss the returns meant for the first. The
        // user who opened a link is told in a window, not only in a log nobody reads.
        logLine(u"SingleInstance", SingleInstance::busyMessage(), LogLevel::Warning);
        AppSetup::beforeApplication();
        QGuiApplication app(argc, argv);
        if (const std::unique_ptr<QQuickView> notice = AppStartup::showBusyNotice())
            QGuiApplication::exec();
        return 1;
    }
    case SingleInstance::Handover::NobodyListens:
        break;
    }

    AppSetup::beforeApplication();
    QGuiApplication app(argc, argv);
    instance.listen();
    AppStartup startup(instance);
    startup.start(opened);
    return QGuiApplication::exec();
}
