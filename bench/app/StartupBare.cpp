// The yardstick of the start-up benchmark: a bare Qt Quick window with one label, as small as a
// window of this toolkit comes.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        ApplicationWindow {
            width: 1100; height: 720; visible: true; title: "Bare"
            Label { anchors.centerIn: parent; text: "Vantry"; font.pixelSize: 28 }
        })");
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}
