/*
 * Drives the history column and the mode and model menus of the real window with mouse and keys. A
 * test stores chats, shows the column, finds items by object name among those drawn, clicks them,
 * and compares what is drawn with the view model, the window state and the stores. Menus and
 * dialogs appear and go away over time, so most steps wait for an item before using it. The tests
 * that loop over both appearances keep one window state throughout, so what one pass leaves
 * selected is still there in the next.
 */
#include "WindowView.h"

#include "code/ScopedEnv.h"
#include "code/TranscriptMarkdown.h"
#include "code/VantryHome.h"
#include "platform/HomeFolder.h"
#include "store/StoredConversation.h"

#include "support/Pixels.h"
#include "support/ScriptedFilePicker.h"

#include <QFontMetricsF>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {
// The real window with its history column shown.
class SidebarViewTest : public WindowViewFixture
{
protected:
    SidebarViewTest() { makeState(); }
    // The settings object is shared by the whole process and one test changes its accent, so the
    // value found at the start is put back for the tests that follow.
    ~SidebarViewTest() override { CodeSettings::shared().setAccent(m_accent); }

    // Can be called again in the same test to change the appearance, because it shows the window
    // over the existing state and does not make a new one.
    void showSidebar(AppAppearance appearance = AppAppearance::Dark)
    {
        show(appearance);
        state->setColumnVisibility(ChatWindowState::ColumnVisibility::All);
        ASSERT_TRUE(testsupport::waitUntil([this] { return item(u"historySidebar"_s)->isVisible(); }));
    }

    // An item drawn anywhere in the window, popups included (a closed popup draws nothing).
    [[nodiscard]] QQuickItem *drawnItem(const QString &name) const { return drawnUnder(view->contentItem(), name); }

    // Null when the chat is not drawn, which is how the tests tell that a row has gone after a
    // deletion.
    [[nodiscard]] QQuickItem *row(const QUuid &id) const
    {
        return drawnItem(u"historyRow-"_s + id.toString(QUuid::WithoutBraces));
    }

    // Clicks the middle of the item, converted from its own coordinates to the window's: an item
    // 200 by 40 is hit at (100, 20) from its corner, wherever it lies. A null target fails the
    // test but ends only this helper, so the caller goes on.
    void clickAt(QQuickItem *target, Qt::MouseButton button = Qt::LeftButton) const
    {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(view.get(), button, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    // Clicks the drawn item of that name once it is there.
    void clickDrawn(const QString &name) const
    {
        ASSERT_TRUE(testsupport::waitUntil([&] { return drawnItem(name) && drawnItem(name)->isVisible(); })) << name.toStdString();
        clickAt(drawnItem(name));
    }

    // A popup made when it first opens is missing before.
    bool isOpen(const QString &popup) const
    {
        const QObject *found = find(popup);
        return found && found->property("opened").toBool();
    }

    // Stores a chat whose only message repeats its title. The age is set on the stored row after
    // saving and then written by saveContext(), so 3600 gives a chat last changed an hour ago.
    QUuid storeChat(const QString &title, qint64 secondsAgo)
    {
        Conversation conversation;
        conversation.title = title;
        conversation.messages = {said(title)};
        otherStore().save(conversation, ChatKind::Chat);
        otherStore().fetchConversations(conversation.id).constFirst()->setUpdatedAt(
            QDateTime::currentDateTime().addSecs(-secondsAgo));
        otherStore().saveContext();
        return conversation.id;
    }

    // The theme's colour for Code-mode text in the dark appearance.
    static QColor codeAccentText() { return CodeSettings::shared().accentTextColorDark(); }

private:
    // Walks down the visual children and returns the first match, a parent before its descendants.
    // Following visual parents is what reaches the contents of an open popup, which are placed in
    // the window's overlay and not under the item that opened it.
    static QQuickItem *drawnUnder(QQuickItem *under, const QString &name)
    {
        const QList<QQuickItem *> children = under->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = drawnUnder(child, name))
                return found;
        }
        return nullptr;
    }

    // Read while the fixture is being built, before a test body can change the accent.
    CodeAccent m_accent = CodeSettings::shared().accent();
};
} // namespace

TEST_F(SidebarViewTest, EmptyHistorySaysSo)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        showSidebar(appearance);
        // The notice and the list take turns: with nothing stored, one is visible and the other is
        // not.
        EXPECT_TRUE(item(u"noChats"_s)->isVisible());
        EXPECT_FALSE(item(u"historyList"_s)->isVisible());
        shoot(dark ? u"sidebar-empty-dark"_s : u"sidebar-empty-light"_s);
    }
}

// A chat's title and the user's own message are plain text in the text font, which has monochrome
// outlines of a face and a heart: emoji are drawn in the colour font, all else as it was.
TEST_F(SidebarViewTest, EmojiInTitlesAndBubblesAreDrawnInColour)
{
    // How a text is expected to be drawn. Each case needs its own measure: coloured pixels, the
    // width of a single picture, or the width the text font gives.
    enum class Drawn { InColour, AsOnePicture, InTheTextFont };
    const struct {
        const char *name;
        QString text;
        Drawn drawn;
    } rows[] = {
        {"a face", u"\U0001F600"_s, Drawn::InColour},
        {"a heart with variation selector 16", u"\u2764\uFE0F"_s, Drawn::InColour},
        // The colour font draws a family in greys, as one picture of the three.
        {"a family joined by zero-width joiners", u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s, Drawn::AsOnePicture},
        {"plain text", u"Trip notes"_s, Drawn::InTheTextFont},
        // The colour font has these too, as the bases of keycaps.
        {"digits, a hash and a star", u"123 #*"_s, Drawn::InTheTextFont},
    };
    // Each text is tried in two places: as the title of its own chat in the column, and as one of
    // the user's messages in a single open chat.
    QList<QUuid> chats;
    QList<ChatMessage> messages;
    for (const auto &row : rows) {
        chats.append(storeChat(row.text, 60));
        messages.append(said(row.text));
    }
    const QUuid open = stored(messages, u"Bubbles"_s).id;
    vm().select(open);
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        showSidebar(appearance);
        // Null until the row and its title exist, so the wait below can call it repeatedly.
        const auto title = [&](qsizetype i) {
            QQuickItem *chat = row(chats.at(i));
            return chat ? under(chat, u"historyTitle"_s).value(0) : nullptr;
        };
        // All bubbles share one object name, so they are told apart by their text. This relies on
        // the texts in the table being different from each other.
        const auto bubble = [&](qsizetype i) -> QQuickItem * {
            for (QQuickItem *text : all(u"bubbleText"_s)) {
                if (text->property("text").toString() == rows[i].text)
                    return text;
            }
            return nullptr;
        };
        // Both places must be complete for each row before the picture is taken, because one
        // picture serves all the measurements that follow.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (qsizetype i = 0; i < std::ssize(rows); ++i) {
                if (!title(i) || !bubble(i))
                    return false;
            }
            return true;
        }));
        const QImage shot = shoot(dark ? u"emoji-title-and-bubble-dark"_s : u"emoji-title-and-bubble-light"_s);
        // The picture can have more pixels than the window has units. With a window 1000 wide and
        // a picture 2000 wide the scale is 2, so a box at (10, 20) sized 50 by 30 is cut at (20,
        // 40) sized 100 by 60. Rounding outwards keeps glyph edges inside the crop.
        const auto crop = [&](QQuickItem *item) {
            const qreal scale = qreal(shot.width()) / view->width();
            const QRectF box(item->mapToScene(QPointF()), item->size());
            return shot.copy(QRectF(box.topLeft() * scale, box.size() * scale).toAlignedRect());
        };
        // The width of one emoji, taken from the first row, is the yardstick for the joined
        // family. The face must therefore stay first in the table.
        const int faceWidth = testsupport::inkedWidth(crop(bubble(0)));
        for (qsizetype i = 0; i < std::ssize(rows); ++i) {
            SCOPED_TRACE(rows[i].name);
            for (QQuickItem *text : {title(i), bubble(i)}) {
                SCOPED_TRACE(text->objectName().toStdString());
                const QImage drawn = crop(text);
                const int width = testsupport::inkedWidth(drawn);
                switch (rows[i].drawn) {
                case Drawn::InColour:
                    EXPECT_GE(testsupport::colouredPixels(drawn), 30);
                    break;
                case Drawn::AsOnePicture:
                    // If a face is 20 pixels wide, the family must be under 30, while three people
                    // side by side would need about 60. The lower bound keeps an empty drawing
                    // from passing.
                    EXPECT_GT(width, 0);
                    EXPECT_LT(width, 1.5 * faceWidth);
                    break;
                case Drawn::InTheTextFont: {
                    EXPECT_EQ(testsupport::colouredPixels(drawn), 0);
                    // The text font's own measure of the string. The drawn width may differ from
                    // it by a tenth, so an advance of 80 accepts 72 to 88; a glyph taken from
                    // another font would tend to shift it.
                    const qreal advance = QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(rows[i].text);
                    EXPECT_NEAR(width, advance, 0.1 * advance);
                    break;
                }
                }
            }
            // What the user selects and copies is the text as typed.
            QMetaObject::invokeMethod(bubble(i), "selectAll");
            EXPECT_EQ(bubble(i)->property("selectedText").toString(), rows[i].text);
        }
    }
}

TEST_F(SidebarViewTest, AClickOpensTheRowAndDeleteRemovesAStoredChat)
{
    const QUuid first = storeChat(u"Trip to Lisbon"_s, 60);
    // A title with a line break, so the row is also made and clicked for a chat whose title has
    // more than one line.
    const QUuid second = storeChat(u"Tax questions\nwith a second line"_s, 7200);
    showSidebar();
    ASSERT_TRUE(testsupport::waitUntil([&] { return row(second) != nullptr; }));
    EXPECT_FALSE(item(u"noChats"_s)->isVisible());

    clickAt(row(second));
    // Opening a chat and marking its row are separate pieces of state, so both are compared, and
    // the other row is checked to be unmarked.
    EXPECT_EQ(vm().currentConversationID(), second);
    EXPECT_EQ(state->sidebarSelection(), second);
    EXPECT_TRUE(row(second)->property("selected").toBool());
    EXPECT_FALSE(row(first)->property("selected").toBool());

    // "Delete" asks nothing: the chat leaves the database and the open chat closes.
    clickAt(row(second), Qt::RightButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return drawnItem(u"deleteRow"_s) != nullptr; }));
    EXPECT_EQ(drawnItem(u"deleteRow"_s)->property("text").toString(), u"Delete"_s);
    clickDrawn(u"deleteRow"_s);
    // The row going away shows only that the list was updated. The lookup in the store that
    // follows shows that the chat itself is gone.
    ASSERT_TRUE(testsupport::waitUntil([&] { return row(second) == nullptr; }));
    EXPECT_TRUE(otherStore().fetchConversations(second).isEmpty());
    EXPECT_FALSE(vm().currentConversationID().has_value());
    // Only the chosen chat is removed; its neighbour keeps its row.
    EXPECT_NE(row(first), nullptr);
}

TEST_F(SidebarViewTest, ATerminalChatIsDeletedOnlyAfterTheConfirmation)
{
    // An ordinary stored chat beside the terminal one, so the column holds both kinds when it is
    // drawn.
    storeChat(u"Stored chat"_s, 3600);
    TerminalChat chat = terminalChat(u"refactor the parser"_s);
    chat.title = u"Refactor the parser"_s;
    // Placed under the home folder so that both forms of the path can be checked: the row shows
    // the last part, "parser", and the help text shortens the home folder to give "~/src/parser".
    chat.workspace = HomeFolder::real() + u"/src/parser"_s;
    terminalChats.save(chat, true);
    // Terminal chats are listed in Code mode only.
    vm().setMode(AppMode::Code);
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        showSidebar(appearance);
        ASSERT_TRUE(testsupport::waitUntil([&] { return row(chat.id) != nullptr; }));
        EXPECT_EQ(row(chat.id)->property("folder").toString(), u"parser"_s);
        EXPECT_EQ(row(chat.id)->property("help").toString(), u"From the Vantry terminal app \u00B7 ~/src/parser"_s);
        // Opens the chat as well as selecting it, which matters at the end of the test, where
        // deleting it must also close it.
        clickAt(row(chat.id));
        shoot(dark ? u"sidebar-rows-dark"_s : u"sidebar-rows-light"_s);

        // "Delete…" asks first, naming the folder the file is deleted from; Cancel keeps it.
        clickAt(row(chat.id), Qt::RightButton);
        ASSERT_TRUE(testsupport::waitUntil([&] { return drawnItem(u"deleteRow"_s) != nullptr; }));
        EXPECT_EQ(drawnItem(u"deleteRow"_s)->property("text").toString(), u"Delete\u2026"_s);
        clickDrawn(u"deleteRow"_s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"terminalDeletionDialog"_s); }));
        // The expected folder goes through the same shortening as the help text, since the real
        // path depends on where the test's home lies.
        const QString folder = TranscriptMarkdown::abbreviatingHome(terminalChats.conversationsFolder());
        EXPECT_EQ(find(u"terminalDeletionMessage"_s)->property("text").toString(),
                  u"\u201CRefactor the parser\u201D is deleted from "_s + folder
                      + u", so the terminal's /resume won't have it either."_s);
        shoot(dark ? u"sidebar-delete-dialog-dark"_s : u"sidebar-delete-dialog-light"_s);
        clickDrawn(u"cancelTerminalDeletion"_s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"terminalDeletionDialog"_s); }));
        // Cancelling has to leave three things right: the window state no longer asks, the file is
        // still there and the row is still listed.
        EXPECT_FALSE(state->terminalDeletionOpen());
        EXPECT_TRUE(terminalChats.chat(chat.id).has_value());
        EXPECT_NE(row(chat.id), nullptr);
    }

    // Escape closes it the same way; Delete deletes the file, and the open chat gives way.
    clickAt(row(chat.id), Qt::RightButton);
    clickDrawn(u"deleteRow"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"terminalDeletionDialog"_s); }));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !state->terminalDeletionOpen(); }));
    EXPECT_TRUE(terminalChats.chat(chat.id).has_value());
    // Escape ended the earlier request, so the menu and the dialog are gone through again from the
    // start.
    clickAt(row(chat.id), Qt::RightButton);
    clickDrawn(u"deleteRow"_s);
    // Needs no separate wait for the dialog, because clickDrawn() waits until the button itself is
    // drawn.
    clickDrawn(u"confirmTerminalDeletion"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return row(chat.id) == nullptr; }));
    EXPECT_FALSE(terminalChats.chat(chat.id).has_value());
    EXPECT_FALSE(vm().terminalChat().has_value());
}

TEST_F(SidebarViewTest, ModeMenuSwitchesModesAndTheCodeLabelFollowsTheAccent)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        // Each pass ends in Video mode, so the mode is set back for the menu to open with Chat
        // marked.
        vm().setMode(AppMode::Chat);
        showSidebar(appearance);
        clickAt(item(u"modePicker"_s));
        ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"modeMenu"_s); }));
        EXPECT_TRUE(drawnItem(u"mode-chat"_s)->property("chosen").toBool());
        EXPECT_FALSE(drawnItem(u"mode-code"_s)->property("chosen").toBool());
        // Photo and video are under "Vantry Media".
        EXPECT_EQ(drawnItem(u"mode-photo"_s), nullptr);
        // The video entry is drawn only once this submenu has been opened, so it has to come
        // before the click on it.
        clickDrawn(u"submenu-Vantry Media"_s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"mediaMenu"_s); }));
        shoot(dark ? u"mode-menu-dark"_s : u"mode-menu-light"_s);
        clickDrawn(u"mode-video"_s);
        EXPECT_EQ(vm().mode(), AppMode::Video);
        // The choice is also written to the defaults, under its raw name, and not just held by the
        // view model.
        EXPECT_EQ(defaults.string(u"app_mode"_s), u"video"_s);
        // Choosing inside the submenu must close the menu that opened it too.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"modeMenu"_s); }));
    }

    clickAt(item(u"modePicker"_s));
    clickDrawn(u"mode-code"_s);
    ASSERT_EQ(vm().mode(), AppMode::Code);
    QQuickItem *title = item(u"modePickerTitle"_s);
    EXPECT_EQ(title->property("text").toString(), u"Vantry Code"_s);
    // Light appearance from the loop: the accent's light text colour, following an accent change.
    const auto drawnColour = [title] { return title->property("color").value<QColor>().rgb(); };
    EXPECT_EQ(drawnColour(), CodeSettings::shared().accentTextColorLight().rgb());
    // Picks an accent sure to differ from the current one: Red if it is Green, otherwise Green.
    // Setting the same accent again would prove nothing. The destructor restores the old one.
    CodeSettings::shared().setAccent(CodeSettings::shared().accent() == CodeAccent::Green ? CodeAccent::Red
                                                                                          : CodeAccent::Green);
    EXPECT_EQ(drawnColour(), CodeSettings::shared().accentTextColorLight().rgb());
    clickAt(item(u"modePicker"_s));
    clickDrawn(u"mode-chat"_s);
    // Outside Code mode the title drops the accent and returns to the ordinary text colour.
    EXPECT_EQ(drawnColour(), QColor(Qt::black).rgb()); // the light text colour
}

TEST_F(SidebarViewTest, ModelMenusListTheModesModelsAndReChoosingResetsTheEffort)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        // The previous pass ends in Video mode, where the same button would open the video menu
        // instead of the text one.
        vm().setMode(AppMode::Chat);
        showSidebar(appearance);
        view->resize(1000, 1040);
        clickAt(item(u"modelPicker"_s));
        ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"textModelMenu"_s); }));
        for (const char *heading : {"Automatic", "Free", "Standard & Chat", "Flagship"}) {
            QQuickItem *row = drawnItem(u"heading-"_s + QString::fromUtf8(heading));
            ASSERT_NE(row, nullptr) << heading;
            // Headings share the menu with the models but are disabled, so they cannot be chosen.
            EXPECT_FALSE(row->isEnabled());
        }
        shoot(dark ? u"model-menu-text-dark"_s : u"model-menu-text-light"_s);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"textModelMenu"_s); }));

        // One media menu: the mode it belongs to, its object name, the prefix of its entries, how
        // many entries it has, and the name of its picture.
        struct Media {
            AppMode mode;
            QString menu;
            QString prefix;
            int count;
            QString chosen;
        };
        const Media menus[] = {
            {AppMode::Photo, u"imageModelMenu"_s, u"imageModel-"_s, 4, u"model-menu-image"_s},
            {AppMode::Video, u"videoModelMenu"_s, u"videoModel-"_s, 5, u"model-menu-video"_s},
        };
        for (const Media &media : menus) {
            vm().setMode(media.mode);
            clickAt(item(u"modelPicker"_s));
            ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(media.menu); }));
            // Entries are numbered from 0, so a count of 4 means imageModel-0 to imageModel-3 are
            // present and imageModel-4 is not. A model added to or taken from a menu changes the
            // count in the table.
            for (int i = 0; i < media.count; ++i)
                EXPECT_NE(drawnItem(media.prefix + QString::number(i)), nullptr) << i;
            EXPECT_EQ(drawnItem(media.prefix + QString::number(media.count)), nullptr);
            shoot(media.chosen + (dark ? u"-dark"_s : u"-light"_s));
            // The third entry in both menus, which the checks after the loop expect to be
            // MuseImage and Veo31Fast. Reordering either menu changes that result.
            clickDrawn(media.prefix + u"2"_s);
            ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(media.menu); }));
        }
        EXPECT_EQ(vm().selectedImageModel(), ImageModel::MuseImage);
        EXPECT_EQ(vm().selectedVideoModel(), VideoModel::Veo31Fast);
        // The loop ends in Video mode, so the button shows the video model although an image model
        // was chosen as well.
        EXPECT_EQ(item(u"modelPickerTitle"_s)->property("text").toString(), u"Veo 3.1 Fast"_s);
    }

    // The selected text model chosen again keeps it and resets its effort.
    vm().setMode(AppMode::Chat);
    const AIModel model = AIModel::ClaudeSonnet55;
    vm().setSelectedModel(model);
    // The effort the model has right after being selected, which is the value that choosing it
    // again should bring back.
    const auto preferred = vm().selectedEffort();
    const auto efforts = model.supportedEfforts();
    // Takes the first effort unless that is the preferred one, and then the last. The assertion
    // below makes sure that the two really differ, without which the reset could not be seen.
    vm().setSelectedEffort(efforts.constFirst() == preferred ? efforts.constLast() : efforts.constFirst());
    ASSERT_NE(vm().selectedEffort(), preferred);
    clickAt(item(u"modelPicker"_s));
    const QString name = u"model-"_s + rawValue(model);
    ASSERT_TRUE(testsupport::waitUntil([&] { return drawnItem(name) != nullptr; }));
    EXPECT_TRUE(drawnItem(name)->property("chosen").toBool());
    clickDrawn(name);
    EXPECT_EQ(vm().selectedModel(), model);
    // The model alone would look the same whether or not the click did anything; the effort is
    // what shows that choosing it again had an effect.
    EXPECT_EQ(vm().selectedEffort(), preferred);
}

namespace {
// A base class and not a member, listed before SidebarViewTest, because bases are built in the
// order listed and before any member. The variable is therefore set when the fixture makes its
// stores, and is restored only after they are gone.
struct SandboxedEnvironment {
    ScopedEnv flatpak{"FLATPAK_ID", QByteArray("app.vantry.Desktop")};
};

// The window inside a sandbox: the terminal chat store is made before any folder is granted.
class SandboxedSidebarTest : private SandboxedEnvironment, public SidebarViewTest
{
protected:
    testsupport::ScriptedFilePicker picker;
};
} // namespace

TEST_F(SandboxedSidebarTest, CodeModeOffersAccessToTheTerminalChats)
{
    // The rest of the test depends on the fixture's store having been made without access, so it
    // stops here if that is not so.
    ASSERT_TRUE(terminalChats.needsAccess());
    const TerminalChat chat = [this] {
        // Written where the terminal app keeps its chats, by a store that may reach them.
        ScopedEnv outside("FLATPAK_ID", std::nullopt);
        // Made while the variable is unset, so this store counts as outside the sandbox. When the
        // lambda returns, the variable is set again and the fixture's own store still lacks
        // access.
        TerminalChatStore terminal(defaults);
        TerminalChat made;
        made.id = QUuid::createUuid();
        made.title = u"From the terminal"_s;
        made.created = TerminalChat::currentDate();
        made.updated = made.created;
        made.turns = {TerminalChat::Turn{u"user"_s, u"hello"_s, std::nullopt, made.created, std::nullopt}};
        terminal.save(made, true);
        return made;
    }();
    vm().setMode(AppMode::Code);
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        showSidebar(appearance);
        // The list is shown although it has no chats yet, because the offer of access counts as
        // content and replaces the notice of an empty history.
        ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"historyList"_s)->isVisible(); }));
        EXPECT_FALSE(item(u"noChats"_s)->isVisible());
        EXPECT_TRUE(item(u"terminalAccessButton"_s)->isVisible());
        shoot(dark ? u"sidebar-access-dark"_s : u"sidebar-access-light"_s);
    }

    // A folder without chats is refused in the error message; the right one lists them.
    picker.answer({home.path()});
    clickDrawn(u"terminalAccessButton"_s);
    // The click asks for a folder straight away, which is why the answer was prepared before it.
    ASSERT_EQ(picker.asked.size(), 1);
    EXPECT_EQ(picker.asked.constFirst().panel, testsupport::ScriptedFilePicker::Panel::Folder);
    EXPECT_EQ(picker.asked.constFirst().request.folder, VantryHome::cliHome());
    EXPECT_EQ(picker.asked.constFirst().request.acceptLabel, u"Show Chats"_s);
    EXPECT_TRUE(vm().errorMessage().has_value());
    // A refused folder leaves the offer in place, so the user can try again with another one.
    EXPECT_TRUE(state->history()->offersTerminalAccess());
    picker.answer({home.file(u"vantry-home"_s)});
    clickDrawn(u"terminalAccessButton"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return row(chat.id) != nullptr; }));
    // Once access is granted there is nothing left to offer.
    EXPECT_FALSE(state->history()->offersTerminalAccess());

    // Outside Code mode neither the button nor the terminal chats show.
    vm().setMode(AppMode::Chat);
    // The terminal chat is the only one in this test and no ordinary chat was stored, so the
    // notice of an empty history comes back.
    EXPECT_TRUE(item(u"noChats"_s)->isVisible());
}
