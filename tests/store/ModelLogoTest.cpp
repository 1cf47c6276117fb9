/*
 * Checks which logo belongs to a model's slug, then draws the logos of all models in a real window
 * to see that none is left blank. The first test needs only a ModelLogoSource; the second loads
 * QML through the application's own engine setup, hands it the slugs and examines a picture of the
 * window cell by cell.
 */
#include "app/AppSetup.h"
#include "code/CodeSettings.h"
#include "store/AIModel.h"
#include "store/ModelLogoSource.h"

#include "support/Await.h"
#include "support/Pixels.h"
#include "support/TestEnvironment.h"

#include <QImage>
#include <QScopeGuard>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ModelLogoSource, PicksTheFamilyImageOrASymbol)
{
    ModelLogoSource source;
    source.setModel(u"google/gemma-4-31b-it"_s);
    EXPECT_EQ(source.image(), QUrl(u"qrc:/vantry/ModelLogos/gemma.svg"_s));
    EXPECT_TRUE(source.symbol().isEmpty());

    // The same object is used throughout, so each new slug must also clear the image or symbol
    // left by the one before.
    source.setModel(u"vantry/mix"_s);
    EXPECT_FALSE(source.hasImage());
    EXPECT_EQ(source.symbol(), QString(QChar(0xe0b3)));
    source.setModel(u"openrouter/free"_s);
    EXPECT_EQ(source.symbol(), QString(QChar(0xe043)));

    source.setModel(u"nobody/unknown"_s);
    EXPECT_FALSE(source.hasImage());
    EXPECT_TRUE(source.symbol().isEmpty());
}

TEST(ModelLogo, DrawsEveryModelsLogoInSixteenPoints)
{
    // One row of every model's logo on a white window in the light appearance, scaled up for the
    // screenshot.
    const AppAppearance appearance = CodeSettings::shared().appearance();
    CodeSettings::shared().setAppearance(AppAppearance::Light);
    // The appearance is a shared setting. The guard puts the old value back even when an ASSERT
    // leaves the test early.
    const auto restore = qScopeGuard([appearance] { CodeSettings::shared().setAppearance(appearance); });
    QQmlApplicationEngine engine;
    AppSetup::configureEngine(engine);
    engine.loadData(R"(
        import QtQuick
        import Vantry
        Window {
            width: 29 * 20 + 8
            height: 28
            visible: true
            color: "white"
            property alias logos: repeater
            Row {
                x: 4; y: 6; spacing: 4
                Repeater {
                    id: repeater
                    model: slugs
                    ModelLogo { required property string modelData; model: modelData }
                }
            }
            property var slugs: []
            property color textPrimary: Theme.textPrimary
        }
    )");
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    QStringList slugs;
    for (const AIModel model : allCases<AIModel>())
        slugs.append(rawValue(model));
    // The slugs arrive after loading, and the repeater builds its logos from this change, hence
    // the wait for a count of 29 below.
    window->setProperty("slugs", slugs);
    EXPECT_EQ(window->property("textPrimary").value<QColor>(), QColor(Qt::black)); // light appearance

    ASSERT_TRUE(testsupport::waitUntil([window] { return window->isExposed(); }));
    auto *repeater = window->property("logos").value<QQuickItem *>();
    ASSERT_NE(repeater, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([repeater] { return repeater->property("count").toInt() == 29; }));

    const QImage shot = window->grabWindow();
    ASSERT_FALSE(shot.isNull());
    // Saved only to be looked at; the checks below use the picture at its own size.
    shot.scaled(shot.size() * 3).save(testsupport::screenshotDir() + u"/model-logos.png"_s);
    // Each 16 by 16 cell holds a drawn logo or symbol, not an empty square.
    for (int i = 0; i < 29; ++i) {
        SCOPED_TRACE(slugs[i].toStdString());
        // Window positions become picture pixels through the device pixel ratio. The cell with
        // index 2 starts at x = 4 + 2 * 20 = 44, which is pixel 88 at a ratio of 2.
        const QImage cell = shot.copy(int((4 + i * 20) * shot.devicePixelRatio()), int(6 * shot.devicePixelRatio()),
                                      int(16 * shot.devicePixelRatio()), int(16 * shot.devicePixelRatio()));
        EXPECT_GT(testsupport::inkedPixels(cell, Qt::white), 12);
    }
}
