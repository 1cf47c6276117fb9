#include "app/AppSetup.h"
#include "app/AppStartup.h"
#include "core/Log.h"
#include "platform/SingleInstance.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VantryPlugin)

int main(int argc, char *argv[])
{
    installLogFormat();
    // A second start hands its URLs to the running instance and ends before it sets anything up.
    const QList<QUrl> opened = AppStartup::urlsInArguments(argc, argv);
    SingleInstance instance;
    switch (instance.forward(opened, qgetenv("XDG_ACTIVATION_TOKEN"))) {
    case SingleInstance::Handover::Delivered:
        return 0;
    case SingleInstance::Handover::Busy:
        // It keeps its socket: a second instance would miss the returns meant for the first.
        logLine(u"SingleInstance", SingleInstance::busyMessage(), LogLevel::Warning);
        return 1;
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
