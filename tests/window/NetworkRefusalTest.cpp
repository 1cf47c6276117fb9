#include "app/AppSetup.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::FakeServer;

namespace {
// An image and rich text that both point at the server; each run names its own files, so no
// cache answers for the server.
QByteArray sceneFor(const QUrl &base, const QString &run)
{
    const QString image = base.resolved(QUrl(u"/%1/image.png"_s.arg(run))).toString();
    const QString inText = base.resolved(QUrl(u"/%1/in-text.png"_s.arg(run))).toString();
    return uR"(
        import QtQuick
        Item {
            property alias imageStatus: image.status
            Image { id: image; source: "%1" }
            Text { textFormat: Text.RichText; text: "<p>hi <img src=\"%2\"></p>" }
        })"_s.arg(image, inText).toUtf8();
}

std::unique_ptr<QObject> load(QQmlEngine &engine, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(u"qrc:/vantry-test/Scene.qml"_s));
    std::unique_ptr<QObject> root(component.create());
    EXPECT_TRUE(root) << component.errorString().toStdString();
    return root;
}
} // namespace

TEST(NetworkRefusal, ViewsLoadNothingFromTheNetwork)
{
    FakeServer server;
    {
        // Without the application's set-up the same scene does reach the server.
        QQmlEngine plain;
        const auto root = load(plain, sceneFor(server.baseUrl(), u"plain"_s));
        ASSERT_TRUE(server.waitForRequests(2));
    }
    server.clearLog();

    const testsupport::LogCapture log;
    QQmlEngine engine;
    AppSetup::configureEngine(engine);
    const auto root = load(engine, sceneFor(server.baseUrl(), u"app"_s));
    ASSERT_TRUE(root);
    // Both loads were asked for and refused, and the image reports its failure.
    ASSERT_TRUE(testsupport::waitUntil([&log] { return log.matching(u"refused a network load"_s).size() == 2; }));
    ASSERT_TRUE(testsupport::waitUntil([&root] { return root->property("imageStatus").toInt() == 3; }));
    EXPECT_TRUE(server.requests().isEmpty());
}
