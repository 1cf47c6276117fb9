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

class FilePanelsTest : public WindowViewFixture
{
protected:
    FilePanelsTest() { filePicker = &FilePicker::shared(); }

    // The panel open in the window, once it has finished opening.
    [[nodiscard]] QObject *panel() const
    {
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
        EXPECT_TRUE(testsupport::waitUntil([this] { return panel() != nullptr; }));
        return panel();
    }
    [[nodiscard]] bool panelShown() const
    {
        const QList<QObject *> objects = view->findChildren<QObject *>();
        return std::any_of(objects.cbegin(), objects.cend(), [](QObject *object) {
            return (object->inherits("QQuickFileDialogImpl") || object->inherits("QQuickFolderDialogImpl"))
                && object->property("visible").toBool();
        });
    }

    // The button of that text among the footer's of a panel or notice.
    [[nodiscard]] static QQuickItem *button(QObject *panel, const QString &text)
    {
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
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    // Goes to `folder` in the panel and clicks the entry of that path in its list.
    void pick(QObject *panel, const QString &folder, const QString &path) const
    {
        panel->setProperty("currentFolder", QUrl::fromLocalFile(folder));
        auto *list = panel->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(list, nullptr);
        QQuickItem *entry = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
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
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        for (const QChar character : name)
            QTest::sendKeyEvent(QTest::Click, view.get(), Qt::Key_unknown, QString(character), Qt::NoModifier);
        EXPECT_EQ(field->property("text").toString(), name);
        // The panel takes a typed name when its editing ends.
        QTest::keyClick(view.get(), Qt::Key_Return);
    }

    [[nodiscard]] QString made(const QString &name) const
    {
        const QString path = home.file(name);
        QDir().mkpath(path);
        return path;
    }
};

} // namespace

TEST_F(FilePanelsTest, TheVoduzoFolderPanelChoosesAFolderAndCancelsDarkAndLight)
{
    const QString parent = made(u"projects"_s);
    const struct {
        AppAppearance appearance;
        QString folder;
        QString shot;
    } rows[] = {
        {AppAppearance::Dark, made(u"projects/garden"_s), u"file-panel-folder-dark"_s},
        {AppAppearance::Light, made(u"projects/orchard"_s), u"file-panel-folder-light"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.shot.toStdString());
        view.reset();
        makeState();
        show(row.appearance);
        click(u"plusButton"_s);
        ASSERT_TRUE(testsupport::waitUntil([this] { return find(u"plusMenuPopup"_s)->property("opened").toBool(); }));
        click(u"folderItem"_s);
        QObject *folders = awaitPanel();
        ASSERT_NE(folders, nullptr);
        pick(folders, parent, row.folder);
        shoot(row.shot);
        press(button(folders, u"Use Folder"_s));
        ASSERT_TRUE(testsupport::waitUntil([&] { return VoduzoWorkspace::shared().folder() == row.folder; }));
        EXPECT_FALSE(panelShown());

        // Cancelled: the folder stays.
        click(u"plusButton"_s);
        ASSERT_TRUE(testsupport::waitUntil([this] { return find(u"plusMenuPopup"_s)->property("opened").toBool(); }));
        click(u"folderItem"_s);
        folders = awaitPanel();
        ASSERT_NE(folders, nullptr);
        press(button(folders, u"Cancel"_s));
        ASSERT_TRUE(testsupport::waitUntil([this] { return !panelShown(); }));
        EXPECT_EQ(VoduzoWorkspace::shared().folder(), row.folder);
    }
}

TEST_F(FilePanelsTest, ThePhotoPanelAttachesTheChosenPhotoAndCancels)
{
    const QString photo = photoFile(60, 40);
    makeState();
    vm().setSelectedModel(AIModel::ClaudeSonnet5);
    show();
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        click(u"plusButton"_s);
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
        EXPECT_FALSE(panelShown());
    }
}

TEST_F(FilePanelsTest, TheSavePanelSavesAPictureUnderItsProposedNameAndCancels)
{
    const QString picture = u"picture.png"_s;
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(70, 120, 200));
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
    EXPECT_EQ(label(), u"Save image"_s);

    click(u"saveImageButton"_s);
    saving = awaitPanel();
    ASSERT_NE(saving, nullptr);
    auto *name = saving->findChild<QQuickItem *>(u"fileNameTextField"_s);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->property("text").toString(), u"Vantry image.png"_s);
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

    const qsizetype before = vm().messages().size();
    vm().setInputText(u"/export"_s);
    vm().sendMessage();
    QObject *saving = awaitPanel();
    ASSERT_NE(saving, nullptr);
    press(button(saving, u"Cancel"_s));
    ASSERT_TRUE(testsupport::waitUntil([this] { return !panelShown(); }));
    EXPECT_EQ(vm().messages().size(), before);

    vm().setInputText(u"/export"_s);
    vm().sendMessage();
    saving = awaitPanel();
    ASSERT_NE(saving, nullptr);
    auto *name = saving->findChild<QQuickItem *>(u"fileNameTextField"_s);
    ASSERT_NE(name, nullptr);
    const QString proposed = name->property("text").toString();
    EXPECT_TRUE(proposed.endsWith(u".md"_s)) << proposed.toStdString();
    saveAs(saving, target, proposed);
    shoot(u"file-panel-export-dark"_s);
    press(button(saving, u"Save"_s));
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().messages().size() == before + 2; }));
    EXPECT_TRUE(vm().messages().last().content.startsWith(u"Saved to "_s)) << vm().messages().last().content.toStdString();
    QFile written(target + u'/' + proposed);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("The token expired."));
}

TEST_F(FilePanelsTest, APanelThatCannotShowAnswersNothingChosenAndTheWindowSaysSo)
{
    // No window at all: Qt's own panel has nowhere to show, and the caller still gets its answer.
    QuickFilePicker picker;
    std::optional<QStringList> answered;
    picker.chooseFolder({}, [&](const QStringList &paths) { answered = paths; });
    ASSERT_TRUE(answered.has_value());
    EXPECT_TRUE(answered->isEmpty());

    // A panel that cannot be made: the window tells the user.
    makeState();
    show();
    QuickFilePicker broken(u"QtQuick.NoSuchDialogs"_s);
    answered.reset();
    broken.saveFile({}, [&](const QStringList &paths) { answered = paths; });
    ASSERT_TRUE(answered.has_value());
    EXPECT_TRUE(answered->isEmpty());
    QObject *notice = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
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
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->findChild<QObject *>(u"filePanelNotice"_s) == nullptr; }));
}
