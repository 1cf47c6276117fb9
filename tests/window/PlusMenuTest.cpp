/*
 * Drives the "+" menu of a shown window with clicks and keys, and checks its rows, the lists,
 * sheets and panels it opens, and what reaches the view model. A test makes the state, sets mode
 * and model, shows the window and then opens the menu. Popups take time to open and close, so each
 * step waits for the popup's own property before the next click. Rows are looked up by object
 * name.
 */
#include "WindowView.h"

#include "support/ScriptedFilePicker.h"
#include "support/Pixels.h"
#include "window/ModelMenuModel.h"

using namespace Qt::StringLiterals;

namespace {
// The "+" menu of the real window.
class PlusMenuTest : public WindowViewFixture
{
protected:
    // Looked up on each call, so it stays right after the window has been replaced within a test.
    [[nodiscard]] QObject *menu() const { return find(u"plusMenuPopup"_s); }
    // A property the object does not have reads as false.
    [[nodiscard]] bool opened(QObject *popup) const { return popup->property("opened").toBool(); }

    // Waits until the menu is open, so a click that follows lands on its rows. A failed wait ends
    // this helper only, not the test.
    void openMenu() const
    {
        click(u"plusButton"_s);
        ASSERT_TRUE(testsupport::waitUntil([this] { return opened(menu()); }));
    }
    [[nodiscard]] bool sheetOpen(const QString &sheet) const { return find(sheet)->property("opened").toBool(); }
};
} // namespace

TEST_F(PlusMenuTest, ShowsTheGroupsOfTheModeDarkAndLight)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        SCOPED_TRACE(scheme.toStdString());
        // The old window goes before makeState() replaces the state it was showing.
        view.reset();
        makeState();
        // Set again in each pass: the dark pass ends in Photo mode, and the mode is kept.
        vm().setMode(AppMode::Chat);
        vm().setSelectedModel(AIModel::ClaudeSonnet5);
        show(appearance);
        openMenu();
        EXPECT_TRUE(item(u"modelRow"_s)->isVisible());
        EXPECT_EQ(item(u"modelRow"_s)->property("text").toString(), u"Model: Claude Sonnet 5"_s);
        EXPECT_TRUE(item(u"effortRow"_s)->isVisible());
        EXPECT_TRUE(item(u"voduzoToggle"_s)->isVisible());
        EXPECT_TRUE(item(u"folderItem"_s)->isVisible());
        EXPECT_EQ(item(u"attachItem"_s)->property("text").toString(), u"Attach photos…"_s);
        const QImage chat = shoot(u"plus-menu-chat-"_s + scheme);
        // The menu is drawn above the composer, over the list.
        QQuickItem *attach = item(u"attachItem"_s);
        // The middle of the attach row in scene coordinates, used for its place and for the strip
        // of pixels below.
        const QPointF at = attach->mapToScene(QPointF(attach->width() / 2, attach->height() / 2));
        EXPECT_LT(at.y(), item(u"inputBar"_s)->mapToScene(QPointF(0, 0)).y());
        // Checks that text is really drawn. With the middle at (200, 300) the strip covers x 60 to
        // 339 and y 290 to 309, and the pixel at (330, 300), near its right end, gives the
        // background colour to compare with.
        EXPECT_GT(testsupport::inkedPixels(chat.copy(QRect(at.toPoint() - QPoint(140, 10), QSize(280, 20))),
                                           chat.pixelColor(at.toPoint() + QPoint(130, 0))),
                  40);
        // The menu has to be closed before the mode changes, so that the next openMenu() opens it
        // afresh and does not find it still open.
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([this] { return !opened(menu()); }));

        vm().setMode(AppMode::Photo);
        openMenu();
        // Being invisible is not enough: a hidden row that kept its height could leave a gap in
        // the menu.
        for (const auto *hidden : {"modelRow", "effortRow", "voduzoToggle", "folderItem"}) {
            EXPECT_FALSE(item(QString::fromLatin1(hidden))->isVisible()) << hidden;
            EXPECT_EQ(item(QString::fromLatin1(hidden))->height(), 0) << hidden;
        }
        EXPECT_FALSE(item(u"voduzoToggle"_s)->isVisible());
        EXPECT_FALSE(item(u"folderItem"_s)->isVisible());
        EXPECT_EQ(item(u"voduzoToggle"_s)->height(), 0);
        // Attach is not among the hidden rows; it is turned off and its text gives the reason.
        EXPECT_FALSE(item(u"attachItem"_s)->isEnabled());
        EXPECT_EQ(item(u"attachItem"_s)->property("text").toString(), u"Attach photos — Not in Vantry Photo"_s);
        shoot(u"plus-menu-photo-"_s + scheme);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([this] { return !opened(menu()); }));
    }
}

// Two attached and seven chosen would make nine. Three of the seven fit, the rest are dropped, and
// the user is told so.
TEST_F(PlusMenuTest, SevenPhotosWithTwoAttachedKeepFive)
{
    makeState();
    vm().setSelectedModel(AIModel::ClaudeSonnet5);
    vm().attachPhotos({photoFile(40, 30), photoFile(30, 40)});
    ASSERT_EQ(vm().pendingAttachments().size(), 2);
    show();
    QStringList seven;
    // Widths run from 11 to 17, so no two of the photos have the same size.
    for (int n = 1; n <= 7; ++n)
        seven.append(photoFile(10 + n, 10));
    testsupport::ScriptedFilePicker panel;
    // Scripted before the click, since the click itself runs the panel and takes the answer.
    panel.answer(seven);
    openMenu();
    click(u"attachItem"_s);
    ASSERT_EQ(panel.asked.size(), 1);
    EXPECT_EQ(panel.asked.constFirst().request.acceptLabel, u"Attach"_s);
    EXPECT_EQ(vm().pendingAttachments().size(), 5);
    EXPECT_EQ(vm().errorMessage(), u"Only 5 photos fit in one message."_s);
    // The composer's error line shows it.
    ASSERT_TRUE(testsupport::waitUntil([this] { return item(u"composerError"_s)->isVisible(); }));
    EXPECT_EQ(item(u"composerError"_s)->property("text").toString(), u"Only 5 photos fit in one message."_s);
    shoot(u"plus-menu-five-photos-dark"_s);

    // Now the item says why it is off.
    openMenu();
    EXPECT_FALSE(item(u"attachItem"_s)->isEnabled());
    EXPECT_EQ(item(u"attachItem"_s)->property("text").toString(), u"Attach photos — 5 photos is the limit"_s);
}

TEST_F(PlusMenuTest, ACancelledPhotoPanelChangesNothing)
{
    makeState();
    vm().setSelectedModel(AIModel::ClaudeSonnet5);
    show();
    testsupport::ScriptedFilePicker panel;
    openMenu();
    click(u"attachItem"_s);
    // Shows that the panel was really asked for; without this the checks below would also pass if
    // the click did nothing.
    ASSERT_EQ(panel.asked.size(), 1);
    EXPECT_TRUE(vm().pendingAttachments().isEmpty());
    EXPECT_FALSE(vm().errorMessage());
}

TEST_F(PlusMenuTest, ManageCredentialsOpensTheConnectorSheetInEveryMode)
{
    makeState();
    show();
    for (const AppMode mode : {AppMode::Photo, AppMode::Video, AppMode::Chat}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        vm().setMode(mode);
        openMenu();
        click(u"credentialsItem"_s);
        ASSERT_TRUE(testsupport::waitUntil([this] { return sheetOpen(u"connectorsSheet"_s); }));
        // The state's flag and the sheet on screen have to agree.
        EXPECT_TRUE(state->showConnectors());
        // Closed before the next pass, where a sheet still open would satisfy the wait at once.
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([this] { return !sheetOpen(u"connectorsSheet"_s); }));
    }
}

TEST_F(PlusMenuTest, VoduzoToggleIsFixedInCodeModeAndDuringARun)
{
    makeState();
    show();
    openMenu();
    // The same item is read after each reopening, so the menu has to keep its rows between
    // openings.
    QQuickItem *toggle = item(u"voduzoToggle"_s);
    ASSERT_TRUE(toggle->isEnabled());
    click(u"voduzoToggle"_s);
    EXPECT_TRUE(vm().voduzoChosen());
    EXPECT_TRUE(vm().toolsEnabled());

    // The choice is cleared first, so in Code mode the toggle can be on only because of the mode.
    vm().setVoduzoChosen(false);
    vm().setMode(AppMode::Code);
    openMenu();
    EXPECT_TRUE(toggle->property("on").toBool());
    EXPECT_FALSE(toggle->isEnabled());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !opened(menu()); }));

    // Back in Chat, where the toggle was enabled before, so the run is what turns it off.
    vm().setMode(AppMode::Chat);
    vm().runTask(u"busy"_s, false, [](CancellationToken token) { return sleepFor(std::chrono::hours(1), token); });
    openMenu();
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(item(u"folderItem"_s)->isEnabled());
}

TEST_F(PlusMenuTest, EffortChosenFromItsListIsMarkedTheNextTime)
{
    makeState();
    vm().setMode(AppMode::Chat);
    vm().setSelectedModel(AIModel::ClaudeSonnet5);
    show();
    openMenu();
    // The row carries the popup that holds its list. The value is null if the property is missing
    // or is no object, hence the check before use.
    QObject *cascade = item(u"effortRow"_s)->property("cascade").value<QObject *>();
    ASSERT_NE(cascade, nullptr);
    click(u"effortRow"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened(cascade); }));
    // Rows of the list are named "effort:" and the level, as in "effort:high".
    EXPECT_TRUE(item(u"effort:high"_s)->property("current").toBool());
    shoot(u"plus-menu-effort-dark"_s);
    click(u"effort:low"_s);
    EXPECT_EQ(vm().selectedEffort(), ReasoningEffort::Low);
    // A choice closes the list and the menu under it, so the menu can be opened again from the
    // button.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !opened(menu()) && !opened(cascade); }));

    openMenu();
    EXPECT_EQ(item(u"effortRow"_s)->property("text").toString(), u"Effort: Low"_s);
    click(u"effortRow"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened(cascade); }));
    EXPECT_TRUE(item(u"effort:low"_s)->property("current").toBool());
    EXPECT_FALSE(item(u"effort:high"_s)->property("current").toBool());

    // A model without levels has no effort row.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // Two popups are open, the list over the menu, so one Escape is sent for each.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !opened(menu()); }));
    vm().setSelectedModel(AIModel::Gemma4_31B);
    openMenu();
    EXPECT_FALSE(item(u"effortRow"_s)->isVisible());
}

TEST_F(PlusMenuTest, ModelChosenFromItsListIsSelectedWithItsEffortReset)
{
    makeState();
    vm().setMode(AppMode::Chat);
    vm().setSelectedModel(AIModel::ClaudeSonnet5);
    // Set after the model, because selecting a model sets the effort too and would replace Low.
    vm().setSelectedEffort(ReasoningEffort::Low);
    show();
    openMenu();
    QObject *cascade = item(u"modelRow"_s)->property("cascade").value<QObject *>();
    ASSERT_NE(cascade, nullptr);
    click(u"modelRow"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened(cascade); }));
    // The names come from the menu model's own sections, so a model added there is looked up here
    // as well. Headings cannot be picked, and only the selected model may be marked.
    for (const ModelMenuModel::Section &section : ModelMenuModel::sections()) {
        EXPECT_FALSE(item(u"heading:"_s + section.title)->property("enabled").toBool()) << section.title.toStdString();
        for (AIModel model : section.models)
            EXPECT_EQ(item(u"model:"_s + rawValue(model))->property("current").toBool(),
                      model == AIModel::ClaudeSonnet5)
                << rawValue(model).toStdString();
    }
    shoot(u"plus-menu-models-dark"_s);

    // The selected model chosen again keeps the model and resets its effort.
    click(u"model:"_s + rawValue(AIModel(AIModel::ClaudeSonnet5)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !opened(menu()) && !opened(cascade); }));
    EXPECT_EQ(vm().selectedModel(), AIModel::ClaudeSonnet5);
    // Any level but Low passes; the test does not fix which one the reset gives.
    EXPECT_NE(vm().selectedEffort(), ReasoningEffort::Low);

    // Now a different model, from a menu opened again after the first choice closed it.
    openMenu();
    click(u"modelRow"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened(cascade); }));
    click(u"model:"_s + rawValue(AIModel(AIModel::Gemma4_31B)));
    EXPECT_EQ(vm().selectedModel(), AIModel::Gemma4_31B);
}

TEST_F(PlusMenuTest, FolderItemRunsTheVoduzoFolderPanel)
{
    makeState();
    vm().setMode(AppMode::Chat);
    // The folder panel takes the picker there is when the window is made.
    testsupport::ScriptedFilePicker panel;
    show();
    openMenu();
    EXPECT_EQ(item(u"folderItem"_s)->property("text").toString(), u"Choose Voduzo folder…"_s);
    click(u"folderItem"_s);
    // Fatal, because the lines below read the first request.
    ASSERT_EQ(panel.asked.size(), 1);
    EXPECT_EQ(panel.asked.constFirst().panel, testsupport::ScriptedFilePicker::Panel::Folder);
    EXPECT_EQ(panel.asked.constFirst().request.acceptLabel, u"Use Folder"_s);
    // The panel was cancelled: nothing changed.
    EXPECT_EQ(workspace.folder(), QString());
    // Opened again so that the text is read after the cancel, not left over from before it.
    openMenu();
    EXPECT_EQ(item(u"folderItem"_s)->property("text").toString(), u"Choose Voduzo folder…"_s);
}
