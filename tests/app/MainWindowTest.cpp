#include "app/AppSetup.h"

#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace {
// Pixels whose colour differs clearly from the window's background (its corner).
int inkedPixels(const QImage &image)
{
    const QColor background = image.pixelColor(0, 0);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue())
                > 96)
                ++inked;
        }
    }
    return inked;
}
} // namespace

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
    EXPECT_GT(inkedPixels(shot), 200);
}
