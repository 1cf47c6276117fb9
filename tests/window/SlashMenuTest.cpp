/*
 * Runs the slash menu in a real window and measures what is drawn: size, position, row spacing,
 * scrolling and clicks. showCode() rebuilds the state and the window, then a test types through
 * the view model or with real keys and waits for the menu to settle. The menu has two layouts,
 * plain rows below eight and a scrolling list from eight on, and row() and rowCount() ask
 * whichever is in use, so the checks read alike for both. Two tests also capture the log, because
 * some failures show only as Qt warnings.
 */
#include "WindowView.h"

#include "support/LogCapture.h"

#include <QQmlProperty>

using namespace Qt::StringLiterals;

namespace {
// The "/" menu of the real window, over a conversation in Code mode.
class SlashMenuTest : public WindowViewFixture
{
protected:
    void showCode(AppAppearance appearance = AppAppearance::Dark)
    {
        // The old window goes before the state it reads.
        view.reset();
        makeState();
        QList<ChatMessage> messages;
        // Even messages are the user's and odd ones the assistant's, enough of them to fill the
        // conversation behind the menu.
        for (int i = 0; i < 12; ++i)
            messages.append(said(u"Message %1 of a long conversation"_s.arg(i), i % 2 ? MessageRole::Assistant : MessageRole::User));
        const Conversation conversation = stored(messages);
        vm().select(conversation.id);
        vm().setMode(AppMode::Code);
        // The window comes last, over a conversation already selected and in Code mode.
        show(appearance);
    }

    void addOwn(const QString &name, const QString &summary)
    {
        CustomCommand command;
        command.name = name;
        command.summary = summary;
        command.instructions = u"Do it"_s;
        customCommands.save(command);
    }

    [[nodiscard]] QQuickItem *menu() const { return item(u"slashMenu"_s); }
    [[nodiscard]] QQuickItem *panel() const { return item(u"slashPanel"_s); }
    // A menu still fading counts as not shown, so waiting on this also waits until the opacity is
    // full.
    [[nodiscard]] bool menuShown() const { return menu()->isVisible() && menu()->opacity() == 1.0; }
    // The list the rows scroll in, from eight rows on; none below.
    [[nodiscard]] QQuickItem *scrollingList() const
    {
        QQuickItem *list = item(u"slashList"_s);
        // An item that is found but has no parent, or is hidden, is not the layout in use and
        // counts as no list.
        return list && list->parentItem() && list->isVisible() ? list : nullptr;
    }
    // The row at `index`, when made: a scrolling list makes those in view.
    [[nodiscard]] QQuickItem *row(int index) const
    {
        // Stays null when the index has no item. The calls go by name because the list and the
        // repeater offer the lookup under different names, itemAtIndex and itemAt.
        QQuickItem *found = nullptr;
        if (QQuickItem *list = scrollingList())
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, index));
        else
            QMetaObject::invokeMethod(find(u"slashRows"_s), "itemAt", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, index));
        return found;
    }
    [[nodiscard]] int rowCount() const
    {
        // The cast gives both branches one pointer type. Both objects have a "count" property, and
        // with neither present the count is 0.
        QObject *rows = scrollingList() ? static_cast<QObject *>(scrollingList()) : find(u"slashRows"_s);
        return rows ? rows->property("count").toInt() : 0;
    }
    void waitShown() const { ASSERT_TRUE(testsupport::waitUntil([this] { return menuShown(); })); }
    void waitHidden() const { ASSERT_TRUE(testsupport::waitUntil([this] { return !menu()->isVisible(); })); }
};
} // namespace

TEST_F(SlashMenuTest, SevenRowsStandPlainAndEightScroll)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        SCOPED_TRACE(scheme.toStdString());
        // A copy, so deleting does not disturb the loop. The dark pass leaves eight commands in
        // the store, and the light pass must start again from seven.
        const auto own = customCommands.commands();
        for (const CustomCommand &command : own)
            customCommands.deleteNamed(command.name);
        for (int n = 1; n <= 7; ++n)
            addOwn(u"zz-step%1"_s.arg(n), u"Step %1 of the release checklist"_s.arg(n));
        showCode(appearance);
        vm().setInputText(u"/zz"_s);
        waitShown();
        // Asserted before the rows are used, since row(6) below is dereferenced without a null
        // check.
        ASSERT_EQ(rowCount(), 7);
        // As tall as its rows, no scrolling, its bottom on the input area's top.
        EXPECT_LT(panel()->height(), 390);
        EXPECT_EQ(scrollingList(), nullptr);
        const qreal inputTop = item(u"inputBar"_s)->mapToScene(QPointF(0, 0)).y();
        // Compared in scene coordinates, as the menu and the input bar need not share a parent.
        EXPECT_DOUBLE_EQ(menu()->mapToScene(QPointF(0, menu()->height())).y(), inputTop);
        EXPECT_LE(panel()->width(), 460);
        // Only the last row has no divider.
        EXPECT_FALSE(row(0)->property("last").toBool());
        EXPECT_TRUE(row(6)->property("last").toBool());
        shoot(u"slash-menu-7-"_s + scheme);

        // Saved while the menu is open, so the change from plain rows to the scrolling list
        // happens live, with the text still "/zz".
        addOwn(u"zz-step8"_s, u"Step 8 of the release checklist"_s);
        ASSERT_TRUE(testsupport::waitUntil([this] { return rowCount() == 8; }));
        // The fixed height of the scrolling layout. Seven rows had to stay below it.
        EXPECT_EQ(panel()->height(), 390);
        ASSERT_NE(scrollingList(), nullptr);
        EXPECT_TRUE(scrollingList()->property("interactive").toBool());
        EXPECT_TRUE(item(u"slashScrollBar"_s)->isVisible());
        expectRepliesDrawn(shoot(u"slash-menu-8-"_s + scheme));
    }
}

// ...and the rows the list was making ahead when they went are not cancelled once gone.
TEST_F(SlashMenuTest, NoPanelInChatModeNorWithAChipNorAfterASpace)
{
    // Starts before the window is made, so it covers the window's whole life.
    const testsupport::LogCapture log;
    showCode();
    vm().setMode(AppMode::Chat);
    vm().setInputText(u"/"_s);
    // There is no change to wait for when the menu should stay hidden, so pending events are run
    // before looking.
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu()->isVisible());

    vm().setMode(AppMode::Code);
    vm().setInputText(u"/he"_s);
    // Follows "/he" with no events run in between, so the list narrows and widens again before it
    // has been shown.
    vm().setInputText(u"/"_s);
    waitShown();
    vm().setInputText(u"/help "_s);
    waitHidden();

    // With a chip set nothing is suggested, so it is cleared before the slash is typed again.
    vm().setActiveCommand(std::nullopt);
    vm().setInputText(u"/"_s);
    waitShown();
    vm().setActiveCommand(SlashCommand(CodeCommand::Plan));
    waitHidden();
    // ...nor when the window, with the list it made, closes.
    view.reset();
    // Read after the window is gone, so that warnings logged while it closes count as well.
    EXPECT_EQ(log.matching(u"DelegateModel::cancel"_s), QStringList());
}

TEST_F(SlashMenuTest, AClickMakesTheRowTheChip)
{
    showCode();
    vm().setInputText(u"/sec"_s);
    waitShown();
    ASSERT_GE(rowCount(), 1);
    QQuickItem *first = row(0);
    ASSERT_NE(first, nullptr);
    // Read before the click, because the row may be gone once the menu closes.
    const QString name = first->property("name").toString();
    // The click takes window coordinates, so the point, 20 px in from the row's right edge and 12
    // px below its top, is mapped to the scene first.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, first->mapToScene(QPointF(first->width() - 20, 12)).toPoint());
    ASSERT_TRUE(vm().activeCommand());
    // The row's name carries the slash and the id does not: "/plan" on the row would match the id
    // "plan".
    EXPECT_EQ(u'/' + vm().activeCommand()->id(), name);
    EXPECT_EQ(vm().inputText(), QString());
    waitHidden();
}

TEST_F(SlashMenuTest, ALongSummaryWrapsInFull)
{
    const QString summary = u"Walks through every open pull request, reads its diff and the discussion so far, and "
                            "writes a short note for each one about what is still missing before it can be merged"_s;
    addOwn(u"zz-review-all"_s, summary);
    showCode();
    vm().setInputText(u"/zz"_s);
    waitShown();
    QQuickItem *only = row(0);
    ASSERT_NE(only, nullptr);
    auto *text = only->findChild<QQuickItem *>(u"slashRowSummary"_s);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), summary);
    // Two lines or more and no truncation together mean that the text wrapped instead of being cut
    // off.
    EXPECT_GE(text->property("lineCount").toInt(), 2);
    EXPECT_FALSE(text->property("truncated").toBool());
    // The row has to grow with the summary and keep at least 18 px beyond it.
    EXPECT_GE(only->height(), text->height() + 18);
    EXPECT_GE(panel()->height(), only->height());
}

// Typing on after scrolling the menu: whatever the rows, they stand apart from the top of the
// panel down, the panel as tall as they are (or its fixed height), and no binding loops.
TEST_F(SlashMenuTest, RowsStandApartFromTheTopWhateverWasScrolled)
{
    const testsupport::LogCapture log;
    showCode();
    QQuickItem *field = item(u"composerField"_s);
    // Real keys go to the item with focus, so typing waits until the field has it.
    field->forceActiveFocus();
    ASSERT_TRUE(testsupport::waitUntil([field] { return field->hasActiveFocus(); }));
    QTest::keyClick(view.get(), '/');
    waitShown();
    ASSERT_NE(scrollingList(), nullptr);
    // Five notches down, the list at rest after them.
    for (int notch = 0; notch < 5; ++notch)
        turnWheel(panel(), -1);
    // An offset above 100 proves the wheel really moved the list. Being at rest matters because
    // positions measured during a movement would be unsteady.
    ASSERT_TRUE(testsupport::waitUntil([this] {
        return scrollingList()->property("contentY").toReal() > 100 && !scrollingList()->property("moving").toBool();
    }));

    // Measures the rows after a change of text. The expected count comes from the view model, so
    // the check holds whichever commands match.
    const auto expectRowsApart = [this](const char *typed) {
        SCOPED_TRACE(typed);
        const int expected = int(vm().slashSuggestions().size());
        ASSERT_GT(expected, 0);
        // Waits for the first row as well as the count, since the list can know its count before
        // it has made the row items.
        ASSERT_TRUE(testsupport::waitUntil([&] { return menuShown() && rowCount() == expected && row(0); }));
        // Renders a frame, so that pending layout is done before anything is measured.
        view->grabWindow();
        const qreal panelTop = panel()->mapToScene(QPointF(0, 0)).y();
        const qreal panelBottom = panelTop + panel()->height();
        EXPECT_LE(panel()->height(), 390);
        EXPECT_GT(panelTop, 0);
        // Rows start 1 px inside the panel's top edge.
        EXPECT_NEAR(row(0)->mapToScene(QPointF(0, 0)).y(), panelTop + 1, 0.5) << "the first row is not at the top";
        // Holds the bottom edge of the row above. A row from 100 with height 50 moves it to 150,
        // and the next row may then start at 149.5 at the earliest.
        qreal below = panelTop;
        qreal rowsHeight = 0;
        int made = 0;
        for (int index = 0; index < expected; ++index) {
            QQuickItem *shown = row(index);
            // A scrolling list makes only the rows near the view, so the first missing one ends
            // the walk.
            if (!shown)
                break;
            ++made;
            const qreal top = shown->mapToScene(QPointF(0, 0)).y();
            EXPECT_GE(top, below - 0.5) << "row " << index << " lies over the one above";
            EXPECT_GT(shown->height(), 20) << "row " << index;
            below = top + shown->height();
            rowsHeight += shown->height();
        }
        // Rows made stand apart down the panel; below eight all are made, and the panel is as tall.
        if (expected < 8) {
            EXPECT_EQ(made, expected);
            // The rows plus 1 px at the top and 1 px at the bottom: three rows of 50 give a panel
            // of 152.
            EXPECT_NEAR(panel()->height(), rowsHeight + 2, 0.5);
            EXPECT_NEAR(below, panelBottom - 1, 0.5);
        } else {
            // In the scrolling layout the rows made must at least reach the panel's bottom,
            // leaving no empty space under them.
            EXPECT_GE(below, panelBottom - 1);
        }
    };
    // Quickly: no frame between the keys.
    for (const char key : {'c', 'o', 'n'})
        QTest::keyClick(view.get(), key);
    // The argument only labels failures. The text itself comes from the keys pressed before.
    expectRowsApart("/con");
    // Deleting a letter widens the match again, so rows come back into a menu that was scrolled
    // earlier.
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    expectRowsApart("/co");
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    expectRowsApart("/c");
    shoot(u"slash-menu-typed-on"_s);
    EXPECT_EQ(log.matching(u"Binding loop"_s), QStringList());
    EXPECT_EQ(log.matching(u"DelegateModel::cancel"_s), QStringList());
}
