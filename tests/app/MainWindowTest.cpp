#include "app/AppSetup.h"

#include "support/Await.h"
#include "support/Fonts.h"
#include "support/Pixels.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

TEST(MainWindow, OpensTitledVantryAndDrawsText)
{
    QQmlApplicationEngine engine;
    AppSetup::configureEngine(engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vantry/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Vantry"));

    ASSERT_TRUE(testsupport::waitUntil([window] { return window->isExposed(); }));
    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    shot.save(testsupport::screenshotDir() + QStringLiteral("/main-window.png"));
    // The centred title is drawn: glyphs, not an empty window or boxes of a missing font.
    EXPECT_TRUE(testsupport::drawsWithARealFont(QGuiApplication::font(), window->title()))
        << "no installed font draws the title";
    EXPECT_GT(testsupport::inkedPixels(shot, shot.pixelColor(0, 0)), 200);
}
