// The system's file panels in the real window, with no platform theme: Qt's own panels, drawn
// inside the window that asked, chosen from and cancelled as a user does.
#include "WindowView.h"

#include "agents/VoduzoWorkspace.h"
#include "platform/QuickFilePicker.h"
#include "store/GeneratedImageStore.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Drives the panels only through the object tree: they are found by class name, object name and
// property, and the clicks and keys go to the window itself. Most lookups answer null when nothing
// fits, and press() and open() turn that null into a recorded failure, so calls can be nested as
// press(button(panel, text)). The folder panel has its own set of helpers, since it is found by
// its object names rather than by Qt's class names.
class FilePanelsTest : public WindowViewFixture
{
protected:
    // Set in the constructor, so the shared picker is in place before a test body makes its state
    // or shows the window.
    FilePanelsTest() { filePicker = &FilePicker::shared(); }

    // The panel open in the window, once it has finished opening.
    [[nodiscard]] QObject *panel() const
    {
        // The search goes through the whole tree on each call, because a panel comes and goes
        // while a test waits. Matching class names as text needs no private Qt header. "opened" is
        // false while an opening or closing transition runs, so a panel that still moves is not
        // answered and no click lands on a moving button.
        const QList<QObject *> objects = view->findChildren<QObject *>();
        for (QObject *object : objects) {
            if ((object->inherits("QQuickFileDialogImpl") || object->inherits("QQuickFolderDialogImpl"))
                && object->property("opened").toBool())
                return object;
        }
        return nullptr;
    }
    [[nodiscard]] QObject *awaitPanel() const
    {
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // After a timeout this answers null, so callers assert on the result before using it.
        EXPECT_TRUE(testsupport::waitUntil([this] { return panel() != nullptr; }));
        return panel();
    }
    [[nodiscard]] bool panelShown() const
    {
        // Asks for "visible" where panel() asks for "opened": a panel that is fading out is no
        // longer opened but still visible. Waiting for this to turn false therefore waits until
        // the panel has gone altogether.
        const QList<QObject *> objects = view->findChildren<QObject *>();
        return std::any_of(objects.cbegin(), objects.cend(), [](QObject *object) {
            return (object->inherits("QQuickFileDialogImpl") || object->inherits("QQuickFolderDialogImpl"))
                && object->property("visible").toBool();
        });
    }

    // The button of that text among the footer's of a panel or notice.
    [[nodiscard]] static QQuickItem *button(QObject *panel, const QString &text)
    {
        // The text must match exactly and hidden buttons are passed over, so null also means that
        // the user sees no such button. The save test relies on that to show that there is no
        // "Open".
        auto *footer = panel->property("footer").value<QQuickItem *>();
        if (!footer)
            return nullptr;
        const QList<QQuickItem *> items = footer->findChildren<QQuickItem *>();
        for (QQuickItem *item : items) {
            if (item->inherits("QQuickAbstractButton") && item->isVisible() && item->property("text").toString() == text)
                return item;
        }
        return nullptr;
    }
    void press(QQuickItem *target) const
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the failure is
        // recorded and the test runs on to its next check.
        ASSERT_NE(target, nullptr);
        // The click goes to the middle of the item in scene coordinates, which are the window's:
        // an unscaled item of 80 by 30 at (100, 40) is clicked at (140, 55).
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    // Goes to `folder` in the panel and clicks the entry of that path in its list.
    void pick(QObject *panel, const QString &folder, const QString &path) const
    {
        // The folder is set directly instead of being walked to. Its entries load later, which is
        // why the entry is waited for below.
        panel->setProperty("currentFolder", QUrl::fromLocalFile(folder));
        auto *list = panel->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(list, nullptr);
        QQuickItem *entry = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // Searches the items as drawn, since a list's entries need not be QObject children of
            // the list. Entries are compared by file URL, so an equal name in another folder does
            // not match.
            entry = drawnItem(list, [&path](QQuickItem *item) {
                return item->isVisible() && item->property("file").toUrl() == QUrl::fromLocalFile(path);
            });
            return entry != nullptr;
        }));
        press(entry);
    }

    // The first item drawn under `root` that `matches`.
    static QQuickItem *drawnItem(QQuickItem *root, const std::function<bool(QQuickItem *)> &matches)
    {
        // Goes depth first and tests a child before its own children; `root` itself is never
        // tested. A `matches` that answers false throughout makes this visit every item, which
        // highlightedRows() uses for counting.
        const QList<QQuickItem *> children = root->childItems();
        for (QQuickItem *child : children) {
            if (matches(child))
                return child;
            if (QQuickItem *found = drawnItem(child, matches))
                return found;
        }
        return nullptr;
    }

    // Goes to `folder` in a save panel and types `name` into its name field, as a user does.
    void saveAs(QObject *panel, const QString &folder, const QString &name) const
    {
        panel->setProperty("currentFolder", QUrl::fromLocalFile(folder));
        auto *field = panel->findChild<QQuickItem *>(u"fileNameTextField"_s);
        ASSERT_NE(field, nullptr);
        press(field);
        // Selects the proposed name, so that the first typed character replaces it. Without this
        // the new name would be inserted into the old one where the click put the cursor.
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        // Each character is sent as text with no key code, so spaces, dots and capitals need no
        // key mapping: "Vantry image.png" becomes 16 clicks.
        for (const QChar character : name)
            QTest::sendKeyEvent(QTest::Click, view.get(), Qt::Key_unknown, QString(character), Qt::NoModifier);
        // Checked before Return is pressed, so a name that was typed wrongly is told apart from
        // one the panel changed afterwards.
        EXPECT_EQ(field->property("text").toString(), name);
        // The panel takes a typed name when its editing ends.
        QTest::keyClick(view.get(), Qt::Key_Return);
    }

    // The window's own folder panel, while it is open.
    [[nodiscard]] QObject *folderPanel() const
    {
        auto *found = view->findChild<QObject *>(u"folderPanel"_s);
        // Null both when the window has no such panel and when it has one that is not open, so the
        // same call serves to wait for opening and for closing.
        return found && found->property("opened").toBool() ? found : nullptr;
    }
    [[nodiscard]] QObject *awaitFolderPanel() const
    {
        EXPECT_TRUE(testsupport::waitUntil([this] { return folderPanel() != nullptr; }));
        return folderPanel();
    }
    // The folder panel of the Voduzo chip's folder button.
    [[nodiscard]] QObject *panelFromChip() const
    {
        click(u"voduzoFolderButton"_s);
        return awaitFolderPanel();
    }
    [[nodiscard]] static QQuickItem *panelItem(QObject *panel, const QString &name)
    {
        // Finds an item whether or not it is visible, so a test that cares about visibility has to
        // ask for it, as the one for the empty list does.
        auto *content = panel->property("contentItem").value<QQuickItem *>();
        return content ? drawnItem(content, [&name](QQuickItem *item) { return item->objectName() == name; }) : nullptr;
    }
    // The row of the folder called `name`, once the list shows it.
    [[nodiscard]] static QQuickItem *row(QObject *panel, const QString &name)
    {
        // The list is looked up once and its rows again on each try, as they appear only after the
        // folder has been read. A list view makes rows only around its visible part, so a row far
        // down may never be found this way; scrollToEnd() is for those. Null after a timeout, with
        // the name in the failure message.
        QQuickItem *list = panelItem(panel, u"folderPanelList"_s);
        QQuickItem *found = nullptr;
        EXPECT_TRUE(list && testsupport::waitUntil([&] {
            found = drawnItem(list, [&name](QQuickItem *item) {
                return item->objectName() == u"folderPanelRow"_s && item->property("fileName").toString() == name;
            });
            return found != nullptr;
        })) << name.toStdString();
        return found;
    }
    [[nodiscard]] static int highlightedRows(QObject *panel)
    {
        QQuickItem *list = panelItem(panel, u"folderPanelList"_s);
        int count = 0;
        // The predicate counts as a side effect and answers false so that the search never stops
        // early. Only rows the list has made at this moment are counted, so tests first wait for a
        // row: a list not yet filled would give 0 whatever the panel does.
        drawnItem(list, [&count](QQuickItem *item) {
            count += item->objectName() == u"folderPanelRow"_s && item->property("highlighted").toBool() ? 1 : 0;
            return false;
        });
        return count;
    }
    // Scrolls the panel's list to its end and answers the row of `name` once it shows whole there.
    [[nodiscard]] static QQuickItem *scrollToEnd(QObject *panel, const QString &name)
    {
        auto *list = panelItem(panel, u"folderPanelList"_s);
        if (!list)
            return nullptr;
        QQuickItem *found = nullptr;
        const bool shown = testsupport::waitUntil([&] {
            // Repeated on each try, because the end moves while the list is still being filled and
            // laid out.
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            found = drawnItem(list, [&name](QQuickItem *item) {
                return item->objectName() == u"folderPanelRow"_s && item->property("fileName").toString() == name;
            });
            if (!found)
                return false;
            // Mapped to the list and not to its scrolled content, so 0 to the list's height is the
            // visible part. In a list 300 high, a row from 272 to 300 shows whole, while one from
            // 280 to 308 does not. A "contentY" above 0 proves that the list really scrolled.
            const QRectF place = found->mapRectToItem(list, QRectF(0, 0, found->width(), found->height()));
            return list->property("contentY").toReal() > 0 && place.top() >= 0 && place.bottom() <= list->height();
        });
        // After a timeout `found` may still hold a row that is cut off, so it is not handed out
        // for a click that could miss.
        return shown ? found : nullptr;
    }
    // Goes into a row's folder as a user does, with a double click.
    void open(QQuickItem *target) const
    {
        ASSERT_NE(target, nullptr);
        QTest::mouseDClick(view.get(), Qt::LeftButton, {},
                           target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    [[nodiscard]] QString made(const QString &name) const
    {
        // The path lies in the fixture's home folder. mkpath() makes missing parents too and
        // accepts a folder that exists, so "projects/area-01/inner" also makes area-01.
        const QString path = home.file(name);
        QDir().mkpath(path);
        return path;
    }
};

} // namespace

// With no desktop panel the folder panel is the window's own: it opens where the Voduzo folder is
// (home before there is one) with nothing picked, answers the row the user picked wherever the list
// has scrolled, and else the folder it shows, with or without folders inside.
TEST_F(FilePanelsTest, TheFolderPanelChoosesThePickedRowOrTheFolderItShows)
{
    const QString projects = made(u"projects"_s);
    // More rows than the list shows, the leaf last.
    for (int n = 1; n <= 40; ++n)
        (void)made(u"projects/area-%1/inner"_s.arg(n, 2, 10, QLatin1Char('0')));
    // Sorts after area-01 to area-40 by name, so it is reached only by scrolling.
    const QString leaf = made(u"projects/zz-leaf"_s);
    const auto url = [](const QString &path) { return QUrl::fromLocalFile(path); };

    for (const AppAppearance appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        SCOPED_TRACE(scheme.toStdString());
        // The old window goes before the state is made anew, so each appearance starts with a new
        // window and a new state.
        view.reset();
        makeState();
        // The workspace is shared and outlives the window. The dark round ends with the projects
        // folder chosen, and without this the light round would open there instead of at home.
        if (VoduzoWorkspace::shared().hasFolder())
            VoduzoWorkspace::shared().choose(QString());
        vm().setMode(AppMode::Code);
        vm().setVoduzoChosen(true);
        show(appearance);
        // Waits until the chip has faded in completely before its button is clicked.
        ASSERT_TRUE(testsupport::waitUntil([this] { return item(u"voduzoChip"_s)->opacity() == 1; }));

        // First: home, nothing picked; into the projects, scrolled to the leaf, which is picked.
        QObject *folders = panelFromChip();
        ASSERT_NE(folders, nullptr);
        EXPECT_EQ(folders->property("folder").toUrl(), url(home.path()));
        ASSERT_NE(row(folders, u"projects"_s), nullptr);
        // Means something only because the row above was waited for first.
        EXPECT_EQ(highlightedRows(folders), 0);
        open(row(folders, u"projects"_s));
        ASSERT_TRUE(testsupport::waitUntil([&] { return folders->property("folder").toUrl() == url(projects); }));
        QQuickItem *rowOfLeaf = scrollToEnd(folders, u"zz-leaf"_s);
        ASSERT_NE(rowOfLeaf, nullptr);
        press(rowOfLeaf);
        // One click picks the row and leaves the panel in the projects folder; only the double
        // click above went into a folder.
        EXPECT_EQ(folders->property("picked").toUrl(), url(leaf));
        EXPECT_EQ(highlightedRows(folders), 1);
        shoot(u"folder-panel-picked-"_s + scheme);
        press(panelItem(folders, u"folderPanelAccept"_s));
        ASSERT_TRUE(testsupport::waitUntil([&] { return VoduzoWorkspace::shared().folder() == leaf; }));
        ASSERT_TRUE(testsupport::waitUntil([this] { return folderPanel() == nullptr; }));

        // Reopened: inside the leaf, which has no folders; "Use Folder" alone keeps it.
        folders = panelFromChip();
        ASSERT_NE(folders, nullptr);
        EXPECT_EQ(folders->property("folder").toUrl(), url(leaf));
        QQuickItem *empty = panelItem(folders, u"folderPanelEmpty"_s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return empty && empty->isVisible(); }));
        QQuickItem *useFolder = panelItem(folders, u"folderPanelAccept"_s);
        ASSERT_NE(useFolder, nullptr);
        EXPECT_TRUE(useFolder->isEnabled());
        EXPECT_EQ(useFolder->property("text").toString(), u"Use Folder"_s);
        shoot(u"folder-panel-leaf-"_s + scheme);
        press(useFolder);
        // Waits for the panel to close and not for the folder: the folder is the leaf already, so
        // a wait for it would pass before the click had done anything. The wait further down,
        // where leaf changes to projects, can watch the folder.
        ASSERT_TRUE(testsupport::waitUntil([this] { return folderPanel() == nullptr; }));
        EXPECT_EQ(VoduzoWorkspace::shared().folder(), leaf);

        // Up: the folder shown, with nothing picked, is what "Use Folder" answers.
        folders = panelFromChip();
        ASSERT_NE(folders, nullptr);
        press(panelItem(folders, u"folderPanelUp"_s));
        ASSERT_TRUE(testsupport::waitUntil([&] { return folders->property("folder").toUrl() == url(projects); }));
        ASSERT_NE(row(folders, u"area-01"_s), nullptr);
        EXPECT_EQ(highlightedRows(folders), 0);
        press(panelItem(folders, u"folderPanelAccept"_s));
        ASSERT_TRUE(testsupport::waitUntil([&] { return VoduzoWorkspace::shared().folder() == projects; }));

        // A folder with folders inside, reopened and confirmed, stays the folder.
        folders = panelFromChip();
        ASSERT_NE(folders, nullptr);
        EXPECT_EQ(folders->property("folder").toUrl(), url(projects));
        ASSERT_NE(row(folders, u"area-01"_s), nullptr);
        EXPECT_EQ(highlightedRows(folders), 0);
        press(panelItem(folders, u"folderPanelAccept"_s));
        ASSERT_TRUE(testsupport::waitUntil([this] { return folderPanel() == nullptr; }));
        EXPECT_EQ(VoduzoWorkspace::shared().folder(), projects);

        // Cancelled, after picking a row: the folder stays.
        folders = panelFromChip();
        ASSERT_NE(folders, nullptr);
        // Picks a row other than the current folder, so a cancel that wrongly answered the pick
        // would show as area-01.
        press(row(folders, u"area-01"_s));
        press(panelItem(folders, u"folderPanelCancel"_s));
        ASSERT_TRUE(testsupport::waitUntil([this] { return folderPanel() == nullptr; }));
        EXPECT_EQ(VoduzoWorkspace::shared().folder(), projects);
    }
}

TEST_F(FilePanelsTest, ThePhotoPanelAttachesTheChosenPhotoAndCancels)
{
    const QString photo = photoFile(60, 40);
    makeState();
    vm().setSelectedModel(AIModel::ClaudeSonnet5);
    show();
    // Cancelling comes first, while nothing is attached, so the empty list proves that the cancel
    // added nothing. The second round then counts exactly one photo, in the same window.
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        click(u"plusButton"_s);
        // The menu has to be fully open before its item is clicked.
        ASSERT_TRUE(testsupport::waitUntil([this] { return find(u"plusMenuPopup"_s)->property("opened").toBool(); }));
        click(u"attachItem"_s);
        QObject *photos = awaitPanel();
        ASSERT_NE(photos, nullptr);
        if (!choose) {
            press(button(photos, u"Cancel"_s));
            ASSERT_TRUE(testsupport::waitUntil([this] { return !panelShown(); }));
            EXPECT_TRUE(vm().pendingAttachments().isEmpty());
            continue;
        }
        pick(photos, QFileInfo(photo).absolutePath(), photo);
        shoot(u"file-panel-photo-dark"_s);
        press(button(photos, u"Attach"_s));
        ASSERT_TRUE(testsupport::waitUntil([this] { return vm().pendingAttachments().size() == 1; }));
        // Not waited for: by the time the photo is attached, the panel must already be gone.
        EXPECT_FALSE(panelShown());
    }
}

TEST_F(FilePanelsTest, TheSavePanelSavesAPictureUnderItsProposedNameAndCancels)
{
    const QString picture = u"picture.png"_s;
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(70, 120, 200));
    // The file has to be in the store's folder before the chat is shown, as the message carries
    // only its name.
    ASSERT_TRUE(image.save(*GeneratedImageStore::folder() + u'/' + picture));
    const QString target = made(u"saved"_s);
    makeState();
    Conversation conversation;
    conversation.title = u"Media"_s;
    ChatMessage reply(MessageRole::Assistant, u"Here it is."_s);
    reply.respondingModel = AIModel::GptOSS120B;
    reply.imageFilename = picture;
    conversation.messages = {reply};
    vm().open(conversation);
    show();
    // Looked up anew on each use, so no pointer is kept to a button that the message list may not
    // have made yet or may replace.
    const auto saveButton = [this] { return item(u"saveImageButton"_s); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return saveButton() && saveButton()->isVisible(); }));
    const auto label = [&] {
        return saveButton()->findChild<QObject *>(u"saveLabel"_s)->property("text").toString();
    };

    click(u"saveImageButton"_s);
    QObject *saving = awaitPanel();
    ASSERT_NE(saving, nullptr);
    press(button(saving, u"Cancel"_s));
    ASSERT_TRUE(testsupport::waitUntil([this] { return !panelShown(); }));
    // After a cancel the button still offers to save and does not claim "Saved".
    EXPECT_EQ(label(), u"Save image"_s);

    click(u"saveImageButton"_s);
    saving = awaitPanel();
    ASSERT_NE(saving, nullptr);
    auto *name = saving->findChild<QQuickItem *>(u"fileNameTextField"_s);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->property("text").toString(), u"Vantry image.png"_s);
    // The button is labelled for saving, so the panel was not opened as one that opens files.
    EXPECT_EQ(button(saving, u"Open"_s), nullptr);
    saveAs(saving, target, u"Vantry image.png"_s);
    shoot(u"file-panel-save-dark"_s);
    press(button(saving, u"Save"_s));
    ASSERT_TRUE(testsupport::waitUntil([&] { return label() == u"Saved"_s; }));
    EXPECT_TRUE(QFile::exists(target + u"/Vantry image.png"_s));
}

TEST_F(FilePanelsTest, ExportSavesTheTranscriptWhereThePanelSaysAndACancelAnswersNothing)
{
    const QString target = made(u"exports"_s);
    makeState();
    vm().setMode(AppMode::Code);
    Conversation conversation;
    conversation.title = u"Fix login"_s;
    ChatMessage question(MessageRole::User, u"Why does login fail?"_s);
    ChatMessage answer(MessageRole::Assistant, u"The token expired."_s);
    answer.respondingModel = AIModel::GptOSS120B;
    conversation.messages = {question, answer};
    vm().open(conversation);
    show();

    // Taken after the chat is opened, so both checks below count only what the export adds.
    const qsizetype before = vm().messages().size();
    vm().setInputText(u"/export"_s);
    vm().sendMessage();
    QObject *saving = awaitPanel();
    ASSERT_NE(saving, nullptr);
    press(button(saving, u"Cancel"_s));
    ASSERT_TRUE(testsupport::waitUntil([this] { return !panelShown(); }));
    // A cancel leaves no trace in the chat, not even the command that was typed.
    EXPECT_EQ(vm().messages().size(), before);

    vm().setInputText(u"/export"_s);
    vm().sendMessage();
    saving = awaitPanel();
    ASSERT_NE(saving, nullptr);
    auto *name = saving->findChild<QQuickItem *>(u"fileNameTextField"_s);
    ASSERT_NE(name, nullptr);
    // The proposed name is read from the panel and typed back unchanged; the test fixes only its
    // ending, so the wording of the name is free to change.
    const QString proposed = name->property("text").toString();
    EXPECT_TRUE(proposed.endsWith(u".md"_s)) << proposed.toStdString();
    saveAs(saving, target, proposed);
    shoot(u"file-panel-export-dark"_s);
    press(button(saving, u"Save"_s));
    // A finished export adds two messages, so a chat of 2 grows to 4, and the last one tells where
    // the file went.
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().messages().size() == before + 2; }));
    EXPECT_TRUE(vm().messages().last().content.startsWith(u"Saved to "_s)) << vm().messages().last().content.toStdString();
    // Reads the file itself, so the message in the chat is not taken as proof that the transcript
    // was written.
    QFile written(target + u'/' + proposed);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("The token expired."));
}

TEST_F(FilePanelsTest, APanelThatCannotShowAnswersNothingChosenAndTheWindowSaysSo)
{
    // No window at all: Qt's own panel has nowhere to show, and the caller still gets its answer.
    QuickFilePicker picker;
    // Left without a value until the callback runs, which tells "never answered" from "answered
    // with an empty list".
    std::optional<QStringList> answered;
    picker.chooseFolder({}, [&](const QStringList &paths) { answered = paths; });
    // Checked without waiting: when no panel can show, the answer has to come before
    // chooseFolder() returns.
    ASSERT_TRUE(answered.has_value());
    EXPECT_TRUE(answered->isEmpty());

    // A panel that cannot be made: the window tells the user.
    makeState();
    show();
    // Names a QML module that does not exist, so making the panel fails although there is a window
    // to show it in.
    QuickFilePicker broken(u"QtQuick.NoSuchDialogs"_s);
    // Without this the answer from the first picker would satisfy the checks below.
    answered.reset();
    broken.saveFile({}, [&](const QStringList &paths) { answered = paths; });
    ASSERT_TRUE(answered.has_value());
    EXPECT_TRUE(answered->isEmpty());
    QObject *notice = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // Looked up on each try, since the notice may appear only after saveFile() has returned.
        notice = view->findChild<QObject *>(u"filePanelNotice"_s);
        return notice && notice->property("opened").toBool();
    }));
    auto *content = notice->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    EXPECT_NE(drawnItem(content,
                        [](QQuickItem *item) {
                            return item->isVisible()
                                && item->property("text").toString() == QuickFilePicker::unavailableNotice();
                        }),
              nullptr);
    shoot(u"file-panel-unavailable-dark"_s);
    press(button(notice, u"OK"_s));
    // Waits until the notice is gone from the window's object tree, which is more than being
    // closed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->findChild<QObject *>(u"filePanelNotice"_s) == nullptr; }));
}
