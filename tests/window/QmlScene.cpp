/*
 * Builds a scene from QML text on an engine set up like the application's, shows its window and
 * waits until it is exposed, so that later lookups and pictures have something to work on.
 */
#include "QmlScene.h"

#include "app/AppSetup.h"

#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QQmlComponent>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace testsupport {

QmlScene::QmlScene(const QByteArray &qml)
{
    AppSetup::configureEngine(m_engine);
    QQmlComponent component(&m_engine);
    component.setData(qml, QUrl(u"qrc:/vantry-test/Scene.qml"_s));
    m_root.reset(component.create());
    EXPECT_TRUE(m_root) << component.errorString().toStdString();
    m_window = qobject_cast<QQuickWindow *>(m_root.get());
    // A root that failed to load or is no window leaves m_window null. find() still copes, but
    // shoot() needs a window.
    if (!m_window)
        return;
    m_window->show();
    EXPECT_TRUE(waitUntil([this] { return m_window->isExposed(); }));
}

QmlScene::~QmlScene() = default;

QObject *QmlScene::find(const QString &objectName) const
{
    if (!m_root)
        return nullptr;
    return m_root->findChild<QObject *>(objectName);
}

QImage QmlScene::shoot(const QString &name) const
{
    const QImage shot = m_window->grabWindow();
    shot.save(screenshotDir() + u'/' + name + u".png"_s);
    return shot;
}

} // namespace testsupport
