/*
 * Shows the busy-instance notice in the dark and the light appearance, checks its title, text and
 * background, saves a picture of each, and closes it by clicking OK. The appearance lives in
 * shared settings, so it is set before the window is created and set to follow the system at the
 * end.
 */
#include "app/AppStartup.h"

#include "code/CodeSettings.h"
#include "platform/SingleInstance.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

TEST(BusyInstanceNotice, SaysTheRunningInstanceDoesNotAnswerAndClosesOnOk)
{
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        CodeSettings::shared().setAppearance(dark ? AppAppearance::Dark : AppAppearance::Light);
        const std::unique_ptr<QQuickView> notice = AppStartup::showBusyNotice();
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(waitUntil([&] { return notice->isExposed(); }));
        EXPECT_EQ(notice->title(), u"Vantry"_s);
        auto *message = notice->rootObject()->findChild<QQuickItem *>(u"busyMessage"_s);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->property("text").toString(), SingleInstance::busyMessage());
        // A height above zero shows that the text was really laid out, not just assigned.
        EXPECT_GT(message->height(), 0);

        // The first grab is thrown away; the picture that is saved and measured comes from the
        // second.
        notice->grabWindow();
        const QImage image = notice->grabWindow();
        image.save(testsupport::screenshotDir() + (dark ? u"/busy-instance-dark.png"_s : u"/busy-instance-light.png"_s));
        // Samples the background near the corner. Lightness runs from 0 to 255, so a pixel of 30
        // counts as dark and one of 240 as light.
        EXPECT_EQ(image.pixelColor(2, 2).lightness() < 128, dark);

        auto *ok = notice->rootObject()->findChild<QQuickItem *>(u"okButton"_s);
        ASSERT_NE(ok, nullptr);
        // The click needs window coordinates, so the button's centre is mapped from its own: an 80
        // by 30 button gives (40, 15) before mapping.
        QTest::mouseClick(notice.get(), Qt::LeftButton, {},
                          ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
        EXPECT_TRUE(waitUntil([&] { return !notice->isVisible(); }));
    }
    CodeSettings::shared().setAppearance(AppAppearance::System);
}
