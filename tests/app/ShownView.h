#pragma once

#include "app/AppSetup.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

// One of the module's views shown offscreen on an engine set up like the application's. A fixture
// that derives from it resets `view` before its own members go, since the view reads them.
class ShownView
{
protected:
    // Shows `file` of the module with those initial properties in a window of that size.
    void showView(const QString &file, const QVariantMap &properties, int width, int height)
    {
        view = std::make_unique<QQuickView>();
        AppSetup::configureEngine(*view->engine());
        view->setInitialProperties(properties);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(width, height);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantry/") + file));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        ASSERT_TRUE(testsupport::waitUntil([this] { return view->isExposed(); }));
    }

    // By object name, below the root.
    [[nodiscard]] QObject *find(const char *name) const
    {
        auto *found = view->rootObject()->findChild<QObject *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    [[nodiscard]] QQuickItem *item(const char *name) const
    {
        auto *found = view->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static void click(QObject *button) { QMetaObject::invokeMethod(button, "clicked"); }

    // Two frames, so that layouts that settle after the first are drawn; the second is saved as
    // <name>.png in the screenshot folder.
    QImage shot(const QString &name)
    {
        view->rootObject()->update();
        QImage image = view->grabWindow();
        image = view->grabWindow();
        image.save(testsupport::screenshotDir() + QStringLiteral("/") + name + QStringLiteral(".png"));
        return image;
    }

    std::unique_ptr<QQuickView> view;
};
