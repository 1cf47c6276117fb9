#include "app/AppSetup.h"
#include "app/AppStartup.h"
#include "platform/SingleInstance.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VantryPlugin)

int main(int argc, char *argv[])
{
    // A second start hands its URLs to the running instance and ends before it sets anything up.
    const QList<QUrl> opened = AppStartup::urlsInArguments(argc, argv);
    SingleInstance instance;
    if (instance.forward(opened, qgetenv("XDG_ACTIVATION_TOKEN")))
        return 0;

    AppSetup::beforeApplication();
    QGuiApplication app(argc, argv);
    instance.listen();
    AppStartup startup(instance);
    startup.start(opened);
    return QGuiApplication::exec();
}
