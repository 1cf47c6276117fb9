/*
 * Shows the workspace QML in an offscreen window and gives tests the means to find, click and
 * photograph its items. A test first calls show(), which builds a new view over the model held by
 * the base fixture. After that, items are looked up by object name and clicks go to their centres.
 * The view and the process-wide appearance setting are the state to clean up between tests.
 */
#pragma once

#include "WorkspaceFixture.h"

#include "app/AppSetup.h"
#include "code/CodeSettings.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

// The real workspace sheet offscreen over the fixture's model, on the sheet's own surface colour.
template <typename Base>
class WorkspaceViewOf : public ::testing::Test, public Base
{
protected:
    // The view goes first, so no live scene reacts to the appearance change. The setting is shared
    // and outlives the test, so it is put back to System.
    ~WorkspaceViewOf() override
    {
        view.reset();
        CodeSettings::shared().setAppearance(AppAppearance::System);
    }

    // `height` beyond the sheet's own shows the whole scrolling column in one shot.
    void show(AppAppearance appearance, int height = 740)
    {
        view.reset();
        CodeSettings::shared().setAppearance(appearance);
        view = std::make_unique<QQuickView>();
        AppSetup::configureEngine(*view->engine());
        view->setColor(appearance == AppAppearance::Dark ? QColor::fromRgbF(0.10f, 0.10f, 0.10f)
                                                         : QColor::fromRgbF(0.94f, 0.94f, 0.94f));
        // Initial properties are applied when the root object is created, so they have to be set
        // before setSource(), as does the engine's configuration.
        view->setInitialProperties({{QStringLiteral("workspace"), QVariant::fromValue(static_cast<QObject *>(this->model.get()))}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(760, height);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantry/DeveloperWorkspaceView.qml")));
        // A failed ASSERT returns from show() alone; the calling test carries on.
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        ASSERT_TRUE(testsupport::waitUntil([this] { return view->isExposed(); }));
    }

    // Searches the QObject tree first, then the visual tree, since an item can be drawn in the
    // window without being a QObject descendant of the root. Gives null when neither holds the
    // name.
    [[nodiscard]] QQuickItem *item(const QString &name) const
    {
        if (auto *found = view->rootObject()->findChild<QQuickItem *>(name))
            return found;
        return drawn(view->contentItem(), name).value(0);
    }
    [[nodiscard]] QList<QQuickItem *> all(const QString &name) const { return drawn(view->contentItem(), name); }
    // Walks depth first and lists an item before its own descendants, so item() gets the first
    // match in that order.
    [[nodiscard]] static QList<QQuickItem *> drawn(QQuickItem *under, const QString &name)
    {
        QList<QQuickItem *> found;
        const QList<QQuickItem *> children = under->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == name)
                found.append(child);
            found.append(drawn(child, name));
        }
        return found;
    }
    [[nodiscard]] bool shows(const QString &name) const
    {
        const QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    void click(QQuickItem *target) const
    {
        ASSERT_NE(target, nullptr);
        // Drawing a frame first lays out what just changed, so the press lands where the item is.
        (void)view->grabWindow();
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    void click(const QString &name) const { click(item(name)); }
    // Draws the window and saves it under the screenshot folder.
    QImage shoot(const QString &name) const
    {
        const QImage image = view->grabWindow();
        QDir().mkpath(testsupport::screenshotDir());
        image.save(testsupport::screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

    std::unique_ptr<QQuickView> view;
};

using WorkspaceViewFixture = WorkspaceViewOf<WorkspaceFixture>;
