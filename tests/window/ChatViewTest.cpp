/*
 * Drives the whole chat window offscreen with real key presses, clicks and drags, then compares
 * what is on screen with the flags in the window state and the chat view model. The link runs both
 * ways: setting a flag opens its sheet, and closing the sheet must clear the flag. show() has to
 * come first in each test because it builds the state and the view together. Sheets and lazily
 * made items appear after a delay, so tests wait for them before they check or click.
 */
#include "WindowView.h"

#include "access/OwnKeyCoverage.h"
#include "app/OwnKeyRowsModel.h"
#include "app/SettingsViewModel.h"

#include "support/Pixels.h"

#include <QLineF>
#include <QSignalSpy>

#include <functional>

using namespace Qt::StringLiterals;

namespace {
// The real chat window with the settings sheet's models.
class ChatViewTest : public WindowViewFixture
{
protected:
    // Drops the old view before makeState(), so no live window is bound to the state while it is
    // set up again. This lets a test call show() once per appearance.
    void show(AppAppearance appearance = AppAppearance::Dark)
    {
        view.reset();
        makeState();
        // Routing is loaded before the window opens, since the key rows model is built on it.
        ASSERT_TRUE(testsupport::awaitTask(routing.load()).ok());
        WindowViewFixture::show(appearance, {
                                                {u"settingsKeys"_s, QVariant::fromValue(static_cast<QObject *>(&keys))},
                                                {u"settingsModel"_s, QVariant::fromValue(static_cast<QObject *>(&settings))},
                                            });
    }

    // The sheet has to exist, as the result of find() is read without a null check.
    bool isOpen(const QString &sheet) const { return find(sheet)->property("opened").toBool(); }

    // Declaration order matters: keys is constructed from coverage, so coverage must come before
    // it.
    OwnKeyCoverage coverage{OwnKeys{}};
    OwnKeyRowsModel keys{routing, coverage, network};
    SettingsViewModel settings{sync, auth, codeSettings, defaults};
};
} // namespace

TEST_F(ChatViewTest, LaunchDarkAndLight)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        show(appearance);
        EXPECT_EQ(view->rootObject()->property("title").toString(), u"Vantry"_s);
        EXPECT_FALSE(item(u"historySidebar"_s)->isVisible());
        for (const auto *sheet : {"settingsSheet", "connectorsSheet", "videoSheet", "reviewSheet", "codeModelSheet",
                                  "resumeSheet", "approvalSheet"})
            EXPECT_FALSE(isOpen(QString::fromLatin1(sheet))) << sheet;
        const QImage shot = shoot(dark ? u"chat-window-dark"_s : u"chat-window-light"_s);
        // With no sheet open, the centre of the window shows the bare background: pure black in
        // dark, pure white in light.
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), dark ? QColor(Qt::black) : QColor(Qt::white));
        // The toolbar's symbols are drawn.
        EXPECT_GT(testsupport::inkedPixels(shot.copy(0, 0, 200, 44), shot.pixelColor(1, 1)), 40);
    }
}

TEST_F(ChatViewTest, EachSheetOpensFromItsFlagAndClosingClearsIt)
{
    show();
    // Pairs a sheet with the call that asks for it and the reading of its flag. Some flags live in
    // the window state and others in the view model; for the video sheet, the flag is whether a
    // pending video exists.
    struct Row {
        QString sheet;
        std::function<void()> open;
        std::function<bool()> flag;
    };
    const Row rows[] = {
        {u"settingsSheet"_s, [this] { state->setShowSettings(true); }, [this] { return state->showSettings(); }},
        {u"connectorsSheet"_s, [this] { state->setShowConnectors(true); }, [this] { return state->showConnectors(); }},
        {u"videoSheet"_s, [this] { vm().setPendingVideo(ChatViewModel::PendingVideo{QUuid::createUuid(), u"a fox"_s}); },
         [this] { return vm().pendingVideo().has_value(); }},
        {u"reviewSheet"_s, [this] { vm().setReviewPending(true); }, [this] { return vm().reviewPending(); }},
        {u"codeModelSheet"_s, [this] { vm().setModelPickerPending(true); }, [this] { return vm().modelPickerPending(); }},
        {u"resumeSheet"_s, [this] { vm().setResumePickerPending(true); }, [this] { return vm().resumePickerPending(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sheet.toStdString());
        // Checked first because isOpen() needs the sheet to exist.
        ASSERT_NE(find(row.sheet), nullptr);
        row.open();
        ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(row.sheet); }));
        if (row.sheet == u"settingsSheet"_s)
            shoot(u"chat-window-settings"_s);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(row.sheet); }));
        // The flag must fall with the sheet. If it stayed true, setting it again would be no
        // change and the sheet could stay shut.
        EXPECT_FALSE(row.flag());
        // The sheet opens again from its flag, and an outside click closes it too.
        row.open();
        ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(row.sheet); }));
        // The point (5, 300) is at the window's left edge, beside the sheet rather than on it.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(5, 300));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(row.sheet); }));
        EXPECT_FALSE(row.flag());
    }

    // The toolbar's gear sets the flag; the settings view's own Done clears it.
    click(u"settingsButton"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"settingsSheet"_s); }));
    EXPECT_TRUE(state->showSettings());
    // The settings view sits behind the holder's item property, so it is fetched after the sheet
    // has opened.
    auto *settingsView = find(u"settingsContent"_s)->property("item").value<QObject *>();
    ASSERT_NE(settingsView, nullptr);
    // Called by name, so renaming it in the QML still compiles; the wait below would then time
    // out.
    QMetaObject::invokeMethod(settingsView, "done");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"settingsSheet"_s); }));
    EXPECT_FALSE(state->showSettings());
}

// Settings → "Connectors…" opens the window's connectors sheet over the settings; its Done goes
// back to them.
TEST_F(ChatViewTest, ConnectorsFromTheSettingsOpenTheConnectorsSheet)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        show(appearance);
        state->setShowSettings(true);
        QQuickItem *button = nullptr;
        // The button is looked up again on each try, because the sheet's content may not exist yet
        // on the first.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            button = item(u"connectorsButton"_s);
            return isOpen(u"settingsSheet"_s) && button && button->isVisible();
        }));
        // Scrolled to, below the own keys.
        QQuickItem *list = button->parentItem();
        // Climbs the visual parents to the nearest scrolling item. inherits() matches subclasses
        // too, so a list view would also do.
        while (list && !list->inherits("QQuickFlickable"))
            list = list->parentItem();
        ASSERT_NE(list, nullptr);
        // contentY is measured in the content item's coordinates, so the button's position is
        // mapped there first. Taking off 100 leaves the button 100 below the top: at y 900, the
        // list scrolls to 800.
        list->setProperty("contentY", button->mapToItem(list->property("contentItem").value<QQuickItem *>(),
                                                        QPointF(0, 0)).y() - 100);
        // A click outside the window would miss, so wait until the button's lower edge is inside
        // it.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const QPointF at = button->mapToScene(QPointF(0, button->height()));
            return at.y() > 0 && at.y() < view->height();
        }));
        click(u"connectorsButton"_s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"connectorsSheet"_s); }));
        EXPECT_TRUE(state->showConnectors());
        QQuickItem *connectors = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            connectors = item(u"ConnectorSettingsView"_s);
            return connectors && connectors->isVisible();
        }));
        shoot(dark ? u"settings-connectors-dark"_s : u"settings-connectors-light"_s);
        // The settings stay open beneath the connectors sheet, ready to be returned to.
        EXPECT_TRUE(isOpen(u"settingsSheet"_s));

        // Its Done takes the click: the sheet is the one on top.
        click(u"doneButton"_s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"connectorsSheet"_s); }));
        EXPECT_FALSE(state->showConnectors());
        EXPECT_TRUE(isOpen(u"settingsSheet"_s));
    }
}

TEST_F(ChatViewTest, ApprovalSheetClosesOnlyThroughItsDecision)
{
    show();
    QSignalSpy decided(state.get(), &ChatWindowState::approvalDecided);
    state->setPendingApproval(PendingToolCall{QUuid::createUuid(), u"write_file"_s, u"Write notes.txt"_s, ConnectorRisk::Edit});
    ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"approvalSheet"_s); }));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(5, 300));
    // Nothing is supposed to happen here, so there is no condition to wait for. Handling the
    // pending events gives an unwanted close the chance to start before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(isOpen(u"approvalSheet"_s));
    EXPECT_TRUE(state->approvalOpen());
    EXPECT_TRUE(decided.isEmpty());

    click(u"allowButton"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"approvalSheet"_s); }));
    // Exactly one decision may reach the listener; its first argument is the answer, true for
    // allow.
    ASSERT_EQ(decided.size(), 1);
    EXPECT_TRUE(decided.at(0).at(0).toBool());
}

TEST_F(ChatViewTest, LeavingCodeModeHidesTheTerminalChatBar)
{
    show();
    vm().setMode(AppMode::Code);
    vm().openTerminalChat(terminalChat());
    ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"terminalChatBar"_s)->isVisible(); }));
    vm().setMode(AppMode::Chat);
    EXPECT_FALSE(item(u"terminalChatBar"_s)->isVisible());
    // Going back to Code mode does not bring the bar back: leaving the mode ends its display for
    // good, until a terminal chat is opened again.
    vm().setMode(AppMode::Code);
    EXPECT_FALSE(item(u"terminalChatBar"_s)->isVisible());
}

TEST_F(ChatViewTest, HistoryColumnStaysBetween200And340Wide)
{
    show();
    QQuickItem *sidebar = item(u"historySidebar"_s);
    click(u"sidebarButton"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sidebar->isVisible(); }));
    EXPECT_EQ(state->columnVisibility(), ChatWindowState::ColumnVisibility::All);
    EXPECT_EQ(sidebar->width(), 250);
    shoot(u"chat-window-sidebar"_s);

    // Drag the handle at the column's edge far right, then far left.
    for (const int target : {900, 20}) {
        SCOPED_TRACE(target);
        // Grabs the handle 2 pixels right of the column's edge. It is worked out in each pass
        // because the first drag moves the edge: 250 wide gives 252, then 340 wide gives 342.
        const int grip = int(sidebar->width()) + 2;
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(grip, 300));
        // Moves in ten steps so the handle sees a drag and not a single jump. From 252 towards 900
        // the first stop is 316; from 342 towards 20 it is 310.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(view.get(), QPoint(grip + (target - grip) * step / 10, 300));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(target, 300));
        // Both targets lie beyond the limits, so the width stops at 340 on the way right and at
        // 200 on the way left.
        EXPECT_EQ(sidebar->width(), target > grip ? 340 : 200);
    }

    // The button hides the column again.
    click(u"sidebarButton"_s);
    EXPECT_FALSE(sidebar->isVisible());
}

TEST_F(ChatViewTest, AButtonsTipIsMadeWhenFirstHoveredAndShowsItsText)
{
    show();
    QQuickItem *button = item(u"newChatButton"_s);
    ASSERT_NE(button, nullptr);
    QObject *tip = nullptr;
    // Matched by the start of the class name, because the QML engine adds a suffix of its own to
    // the names of types defined in QML.
    for (QObject *child : button->findChildren<QObject *>()) {
        if (QByteArray(child->metaObject()->className()).startsWith("PlainToolTip"))
            tip = child;
    }
    ASSERT_NE(tip, nullptr);
    // The window's first frame makes no tip.
    EXPECT_EQ(tip->property("item").value<QObject *>(), nullptr);

    // The offscreen platform turns hover off; a desktop has it on.
    button->setProperty("hoverEnabled", true);
    QTest::mouseMove(view.get(), button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    // The tip is created by the hover and opens after it, so its item property is read again on
    // each try and may be null at first.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto *popup = tip->property("item").value<QObject *>();
        return popup && popup->property("opened").toBool();
    }));
    const auto *popup = tip->property("item").value<QObject *>();
    EXPECT_EQ(popup->property("text").toString(), u"New chat"_s);
    // Beside the button it explains, as a tooltip declared in it is.
    const auto *tipItem = popup->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(tipItem, nullptr);
    const QPointF shownAt = tipItem->mapToScene(QPointF(0, 0));
    // Compares the top-left corners in scene coordinates. A distance under 120 accepts a tip on
    // any side of the button but not one placed elsewhere in the window.
    EXPECT_LT(QLineF(shownAt, button->mapToScene(QPointF(0, 0))).length(), 120);
    shoot(u"chat-window-tooltip"_s);

    // The centre of the window is away from the button, so the hover ends. The wait is for visible
    // to turn false, meaning the tip is gone and not just closing.
    QTest::mouseMove(view.get(), QPoint(view->width() / 2, view->height() / 2));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !popup->property("visible").toBool(); }));
}
