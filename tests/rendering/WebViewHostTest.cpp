#include "TestPageController.h"
#include "WebScene.h"

#include "support/Await.h"

#include <QQmlComponent>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// A row of a list as a delegate is: made in a context of its own, holding a web view.
const QByteArray row = R"(
    import QtQuick
    import Vantry.Web
    Item {
        id: row
        required property WebViewController controller
        width: 300; height: 200
        WebViewHost { anchors.fill: parent; controller: row.controller }
    }
)";
// A list of rows, as many as "rows" says.
const QByteArray rows = R"(
    import QtQuick
    import Vantry.Web
    Window {
        id: window
        required property WebViewController controller
        property int rows: 0
        width: 300; height: 200; visible: true
        Repeater {
            model: window.rows
            Item {
                width: 300; height: 200
                WebViewHost { anchors.fill: parent; controller: window.controller }
            }
        }
    }
)";
const QByteArray emptyWindow = R"(
    import QtQuick
    Window { width: 300; height: 200; visible: true }
)";
} // namespace

// A list clears the context of a row it throws away at once and deletes the row later; the row's
// page may be navigating right then. The navigation must find a view that can take it.
TEST(WebViewHost, APageNavigatingAfterItsRowWasThrownAwayIsHandled)
{
    TestPageController controller;
    WebScene scene(rows, {{u"controller"_s, QVariant::fromValue<QObject *>(&controller)}});
    ASSERT_TRUE(scene.loaded());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        scene.window()->setProperty("rows", 1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return controller.view() != nullptr; }));
        controller.messages.clear();
        controller.show("<!doctype html><script>window.webkit.messageHandlers.replySize.postMessage(7)</script>");
        // The load is on its way when the row goes.
        scene.window()->setProperty("rows", 0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !controller.messages.isEmpty(); }, 20s));
        EXPECT_EQ(controller.messages.constFirst().toInt(), 7);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(controller.view(), nullptr);
    }
}

// The view goes with its controller, and a controller that goes first leaves it nothing to
// reach: its navigations are refused from then on.
TEST(WebViewHost, TheViewGoesWithItsControllerOrItsHost)
{
    WebScene scene(emptyWindow);
    ASSERT_TRUE(scene.loaded());
    QQmlComponent component(&scene.engine());
    component.setData(row, QUrl(u"qrc:/test/Row.qml"_s));
    auto controller = std::make_unique<TestPageController>();
    std::unique_ptr<QObject> made(component.createWithInitialProperties(
        {{u"controller"_s, QVariant::fromValue<QObject *>(controller.get())}}, scene.engine().rootContext()));
    auto *item = qobject_cast<QQuickItem *>(made.get());
    ASSERT_NE(item, nullptr);
    item->setParentItem(scene.window()->contentItem());
    controller->show("<!doctype html><p>page</p>");
    ASSERT_TRUE(scene.waitForLoads());
    const QPointer<QObject> view = controller->view();
    ASSERT_NE(view, nullptr);
    controller.reset();
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(scene.webViews().isEmpty());
}
