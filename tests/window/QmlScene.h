#pragma once

#include <QByteArray>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>

#include <memory>

namespace testsupport {

// A window made from QML text on an engine set up like the application's, shown offscreen.
class QmlScene final
{
public:
    explicit QmlScene(const QByteArray &qml);
    ~QmlScene();

    [[nodiscard]] QQuickWindow *window() const { return m_window; }
    [[nodiscard]] QObject *find(const QString &objectName) const;
    // Draws the window and saves it as <name>.png in the screenshot folder.
    QImage shoot(const QString &name) const;

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
};

} // namespace testsupport
