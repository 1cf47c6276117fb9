#include "app/AppSetup.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VantryPlugin)

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    AppSetup::beforeApplication();
    QGuiApplication app(argc, argv);

    QQmlApplicationEngine engine;
    AppSetup::configureEngine(engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(u"qrc:/qt/qml/Vantry/Main.qml"_s));
    return QGuiApplication::exec();
}
