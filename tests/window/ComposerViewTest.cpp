#include "WindowView.h"

#include "window/ComposerHistory.h"
#include "window/ComposerPieces.h"
#include "window/ThemeColors.h"

#include "core/Async.h"

#include "support/Pixels.h"
#include "support/ScriptedFilePicker.h"

#include <QClipboard>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The real window's composer over the real view model.
class ComposerViewTest : public WindowViewFixture
{
protected:
    QQuickItem *field() const { return item(u"composerField"_s); }

    void typeIntoField(const QString &text) const
    {
        field()->forceActiveFocus();
        type(text);
    }

    // Key by key, as typed (ASCII only).
    void type(const QString &text) const
    {
        for (const QChar character : text)
            QTest::keyClick(view.get(), character.toLatin1());
    }

    // Until the command chip has grown to its full size.
    void waitForChip() const
    {
        ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"commandChipCapsule"_s)->scale() == 1; }));
    }

    // A run that lasts until the test stops it.
    void startLongRun()
    {
        vm().runTask(u"long work"_s, false, [](CancellationToken token) -> QCoro::Task<> {
            co_await sleepFor(1h, token);
        });
        ASSERT_TRUE(vm().isLoading());
    }

    // Attaches `count` photos of different sizes and waits until their thumbnails are drawn.
    void attachPhotos(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(photoFile(60 + 20 * i, 40));
        vm().attachPhotos(paths);
        ASSERT_EQ(vm().pendingAttachments().size(), count);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const auto pictures = all(u"thumbnailPicture"_s);
            return pictures.size() == count && std::ranges::all_of(pictures, [](QQuickItem *picture) {
                       return picture->isVisible();
                   });
        }));
    }

    // Shoots the window in both appearances.
    void shootBoth(const QString &name, const std::function<void()> &arrange)
    {
        for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
            // A fresh window state each time, after the window that reads the old one is gone.
            view.reset();
            makeState();
            // The mode is kept across windows; each shot starts in chat.
            vm().setMode(AppMode::Chat);
            show(appearance);
            arrange();
            // Past the Send arrow's change of colour.
            ThemeColors colors;
            colors.setDark(appearance == AppAppearance::Dark);
            const QRgb arrow = (vm().canSend() ? colors.accent() : colors.surfaceRaised()).rgb();
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return item(u"sendArrow"_s)->property("color").value<QColor>().rgb() == arrow; }));
            if (::testing::Test::HasFatalFailure())
                return;
            shoot(name + (appearance == AppAppearance::Dark ? u"-dark"_s : u"-light"_s));
        }
    }

    testsupport::ScriptedFilePicker picker;

};

} // namespace

TEST_F(ComposerViewTest, ReturnOnAnEmptyFieldSendsNothingAndShiftReturnBreaksTheLine)
{
    show();
    typeIntoField(u"   "_s);
    QTest::keyClick(view.get(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(vm().messages().isEmpty());
    EXPECT_TRUE(client.chats.isEmpty());
    EXPECT_TRUE(client.bodies.isEmpty());
    EXPECT_FALSE(item(u"sendButton"_s)->isEnabled());

    vm().setInputText(QString());
    typeIntoField(u"first"_s);
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ShiftModifier);
    type(u"second"_s);
    EXPECT_EQ(vm().inputText(), u"first\nsecond"_s);
    EXPECT_TRUE(vm().messages().isEmpty());

    // Return sends it, and the view model's clearing empties the field.
    client.replies = {ScriptedModelClient::answer(u"Hello."_s)};
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().messages().size() == 2; }));
    EXPECT_EQ(vm().messages().constFirst().content, u"first\nsecond"_s);
    EXPECT_EQ(field()->property("text").toString(), QString());
}

TEST_F(ComposerViewTest, HelpTypedInCodeModeBecomesTheChip)
{
    show();
    vm().setMode(AppMode::Code);
    typeIntoField(u"/help"_s);
    EXPECT_FALSE(vm().activeCommand().has_value());
    QTest::keyClick(view.get(), Qt::Key_Space);
    ASSERT_TRUE(vm().activeCommand().has_value());
    EXPECT_EQ(vm().activeCommand()->id(), u"help"_s);
    EXPECT_EQ(field()->property("text").toString(), QString());
    EXPECT_EQ(find(u"commandChipText"_s)->property("text").toString(), u"/help"_s);
    EXPECT_EQ(field()->property("placeholderText").toString(), codeCommands::placeholder(CodeCommand::Help));
    // A command that needs nothing more may go as it is.
    EXPECT_TRUE(item(u"sendButton"_s)->isEnabled());

    // The chip's close button gives the text back, and the chip stays away.
    waitForChip();
    click(u"releaseCommandButton"_s);
    EXPECT_FALSE(vm().activeCommand().has_value());
    EXPECT_EQ(field()->property("text").toString(), u"/help"_s);
    typeIntoField(u" me"_s);
    ASSERT_TRUE(vm().activeCommand().has_value());
    EXPECT_EQ(vm().inputText(), u"me"_s);
    waitForChip();
    click(u"releaseCommandButton"_s);
    EXPECT_FALSE(vm().activeCommand().has_value());
    EXPECT_EQ(field()->property("text").toString(), u"/help me"_s);
}

// The field aligns its text as the text reads: right-to-left text starts at the right.
TEST_F(ComposerViewTest, RightToLeftTextIsAlignedRight)
{
    show();
    const auto alignment = [this] { return field()->property("effectiveHorizontalAlignment").toInt(); };
    vm().setInputText(u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_s);
    EXPECT_EQ(field()->property("text").toString(), vm().inputText());
    EXPECT_EQ(alignment(), Qt::AlignRight);
    vm().setInputText(u"hello"_s);
    EXPECT_EQ(alignment(), Qt::AlignLeft);
}

TEST_F(ComposerViewTest, FieldGrowsToSixLinesAndNoFurther)
{
    show();
    QQuickItem *scroller = item(u"composerScroller"_s);
    QList<qreal> heights;
    QStringList lines;
    for (int count = 1; count <= 9; ++count) {
        lines.append(u"line %1"_s.arg(count));
        vm().setInputText(lines.join(u'\n'));
        // Laid out as for the next frame.
        view->grabWindow();
        heights.append(scroller->height());
    }
    for (int count = 2; count <= 6; ++count)
        EXPECT_GT(heights.at(count - 1), heights.at(count - 2)) << count << " lines";
    for (int count = 7; count <= 9; ++count)
        EXPECT_EQ(heights.at(count - 1), heights.at(5)) << count << " lines";
}

// A long paste has the field build only the lines in view; scrolled anywhere, and short again,
// what it holds is still drawn.
TEST_F(ComposerViewTest, ALongPasteIsDrawnWhereverTheFieldIsScrolled)
{
    show();
    QStringList lines;
    for (int line = 1; line <= 2000; ++line)
        lines.append(u"Line %1 of a pasted log, drawn where it is in view."_s.arg(line));
    const QString log = lines.join(u'\n');
    QGuiApplication::clipboard()->setText(log);
    field()->forceActiveFocus();
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(vm().inputText(), log);
    ASSERT_TRUE(field()->flags().testFlag(QQuickItem::ItemObservesViewport));

    QQuickItem *scroller = item(u"composerScroller"_s);
    auto *flickable = qobject_cast<QQuickItem *>(scroller->property("contentItem").value<QObject *>());
    ASSERT_NE(flickable, nullptr);
    const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
    ASSERT_GT(end, 1000);
    // The text the field shows, as drawn.
    const auto inkInField = [&] {
        const QImage shot = view->grabWindow();
        const qreal ratio = shot.devicePixelRatio();
        const QRectF shown = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        return testsupport::inkedPixels(shot.copy(QRectF(shown.topLeft() * ratio, shown.size() * ratio).toRect()));
    };
    for (const qreal y : {end, qreal(0), end / 2, end}) {
        flickable->setProperty("contentY", y);
        EXPECT_GT(inkInField(), 200) << "scrolled to " << y;
    }

    // Cut back to its first lines, while the lines in view are its last, it is short again and
    // drawn from its start.
    const QString kept = lines.mid(0, 100).join(u'\n');
    flickable->setProperty("contentY", end);
    view->grabWindow();
    QMetaObject::invokeMethod(field(), "select", Q_ARG(int, int(kept.size())), Q_ARG(int, int(log.size())));
    QTest::keyClick(view.get(), Qt::Key_Delete);
    ASSERT_EQ(vm().inputText(), kept);
    EXPECT_FALSE(field()->flags().testFlag(QQuickItem::ItemObservesViewport));
    flickable->setProperty("contentY", 0);
    EXPECT_GT(inkInField(), 200);
}

// A line too long to lay out at a key is held in pieces: typed into, copied, deleted at a break
// between pieces and sent, it is exactly the text pasted and typed.
TEST_F(ComposerViewTest, AOneLinePasteIsSentAsPastedAndTyped)
{
    show();
    const QString line = u"minified words "_s.repeated(4000) + u"*a"_s.repeated(10000);
    typeIntoField(u"Look: "_s);
    QGuiApplication::clipboard()->setText(line);
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    type(u" ok"_s);
    QString expected = u"Look: "_s + line + u" ok"_s;
    ASSERT_EQ(vm().inputText(), expected);

    // Its blocks are pieces of a bounded length.
    QTextDocument *document = field()->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    ASSERT_GT(document->blockCount(), 10);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        ASSERT_LE(block.length() - 1, ComposerPieces::longestBlock);

    // Backspace at the start of a piece deletes the character before it; Delete at the end of a
    // piece the one after it. The line is one, so a block starts where the blocks before it end.
    const auto textBefore = [&](int number) {
        int length = 0;
        for (QTextBlock block = document->begin(); block.blockNumber() < number; block = block.next())
            length += block.length() - 1;
        return length;
    };
    field()->setProperty("cursorPosition", document->findBlockByNumber(2).position());
    expected.remove(textBefore(2) - 1, 1);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    ASSERT_EQ(vm().inputText(), expected);
    const QTextBlock fifth = document->findBlockByNumber(4);
    field()->setProperty("cursorPosition", fifth.position() + fifth.length() - 1);
    expected.remove(textBefore(5), 1);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    ASSERT_EQ(vm().inputText(), expected);

    // Copied whole, it is the text without the field's breaks.
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

    // Sent, the message is the text; the field is empty and takes short text as before.
    client.replies = {ScriptedModelClient::answer(u"Seen."_s)};
    QTest::keyClick(view.get(), Qt::Key_End);
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().messages().size() == 2; }));
    EXPECT_EQ(vm().messages().constFirst().content, expected);
    EXPECT_EQ(field()->property("length").toInt(), 0);
    typeIntoField(u"next"_s);
    EXPECT_EQ(vm().inputText(), u"next"_s);
    // Short text is shaped again (emoji sequences and ligatures are joined), as it was before.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return (field()->property("font").value<QFont>().styleStrategy() & QFont::PreferNoShaping) == 0;
    }));
}

// Five megabytes on one line, pasted: the window goes on answering. Each turn of the event loop
// after the paste is waited for, not timed: a queued call runs and a frame is drawn.
TEST_F(ComposerViewTest, AFiveMegabyteOneLinePasteLeavesTheWindowAnswering)
{
    show();
    const QString line = u"*a"_s.repeated(5 * 1024 * 1024 / 2);
    QGuiApplication::clipboard()->setText(line);
    field()->forceActiveFocus();
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(vm().inputText().size(), line.size());

    bool answered = false;
    QMetaObject::invokeMethod(view.get(), [&] { answered = true; }, Qt::QueuedConnection);
    bool drawn = false;
    QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] { drawn = true; });
    view->update();
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered && drawn; }));
    // A key typed after it is taken and drawn too.
    drawn = false;
    QTest::keyClick(view.get(), Qt::Key_B);
    ASSERT_TRUE(testsupport::waitUntil([&] { return drawn; }));
    ASSERT_EQ(vm().inputText(), line + u"b"_s);

    // Sent, the message is the text pasted and typed, and the field is empty again.
    client.replies = {ScriptedModelClient::answer(u"Seen."_s)};
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().messages().size() == 2; }));
    EXPECT_TRUE(vm().messages().constFirst().content == line + u"b"_s);
    EXPECT_EQ(field()->property("length").toInt(), 0);
}

TEST_F(ComposerViewTest, VoduzoOnDisablesCloudWithItsReason)
{
    show();
    vm().setInputText(u"summarise the thread"_s);
    QQuickItem *cloud = item(u"cloudButton"_s);
    ASSERT_TRUE(cloud->isVisible());
    EXPECT_TRUE(cloud->isEnabled());
    EXPECT_EQ(find(u"cloudToolTip"_s)->property("text").toString(),
              u"Run in the background on this device, so the composer stays free"_s);

    vm().setVoduzoChosen(true);
    EXPECT_FALSE(cloud->isEnabled());
    EXPECT_EQ(find(u"cloudToolTip"_s)->property("text").toString(), u"Turn off Voduzo Mode to run a background task."_s);
    // Once it has faded in.
    ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"voduzoChip"_s)->opacity() == 1; }));
    EXPECT_EQ(find(u"voduzoFolderLabel"_s)->property("text").toString(), u"· choose a folder"_s);
    EXPECT_EQ(find(u"voduzoFolderToolTip"_s)->property("text").toString(),
              u"Choose the folder Voduzo may read and edit"_s);

    // The folder button's panel makes the chosen folder the Voduzo folder.
    const QString site = home.file(u"site"_s);
    QDir().mkpath(site);
    picker.answer({site});
    click(u"voduzoFolderButton"_s);
    ASSERT_EQ(picker.asked.size(), 1);
    EXPECT_EQ(picker.asked.at(0).request.acceptLabel, u"Use Folder"_s);
    EXPECT_EQ(find(u"voduzoFolderLabel"_s)->property("text").toString(), u"· site"_s);
    EXPECT_EQ(find(u"voduzoFolderToolTip"_s)->property("text").toString(), site);

    // The chip's close button turns Voduzo off again.
    click(u"voduzoCloseButton"_s);
    EXPECT_FALSE(vm().voduzoChosen());
    EXPECT_TRUE(cloud->isEnabled());

    // No Cloud button outside chat.
    for (const auto mode : {AppMode::Code, AppMode::Photo, AppMode::Video}) {
        vm().setMode(mode);
        EXPECT_FALSE(cloud->isVisible());
    }
}

TEST_F(ComposerViewTest, RemovingAPhotoTakesItFromTheViewModel)
{
    show();
    attachPhotos(2);
    const QString kept = vm().pendingAttachments().at(1);
    click(u"removePhotoButton"_s);
    ASSERT_EQ(vm().pendingAttachments(), QStringList{kept});
    ASSERT_TRUE(testsupport::waitUntil([&] { return all(u"thumbnailPicture"_s).size() == 1; }));
}

TEST_F(ComposerViewTest, DuringARunChatLocksTheFieldAndCodeKeepsItOpen)
{
    show();
    startLongRun();
    EXPECT_FALSE(field()->isEnabled());
    vm().setMode(AppMode::Code);
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_EQ(field()->property("placeholderText").toString(), u"Working… type /btw to ask something on the side"_s);
    vm().stopRun();
}

TEST_F(ComposerViewTest, Screenshots)
{
    shootBoth(u"composer-empty"_s, [&] {
        EXPECT_EQ(field()->property("placeholderText").toString(), u"Message…"_s);
        EXPECT_FALSE(vm().canSend());
    });
    shootBoth(u"composer-plan-chip"_s, [&] {
        vm().setMode(AppMode::Code);
        typeIntoField(u"/plan "_s);
        ASSERT_TRUE(vm().activeCommand().has_value());
        EXPECT_FALSE(item(u"sendButton"_s)->isEnabled());
        waitForChip();
    });
    shootBoth(u"composer-voduzo-photos"_s, [&] {
        vm().setVoduzoChosen(true);
        attachPhotos(5);
        vm().setInputText(u"What is in these?"_s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"voduzoChip"_s)->opacity() == 1; }));
    });
    shootBoth(u"composer-long-paste"_s, [&] {
        const QString line = u"minified words, one long line "_s.repeated(10000);
        QGuiApplication::clipboard()->setText(line);
        field()->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(vm().inputText(), line);
    });
    shootBoth(u"composer-code-running"_s, [&] {
        vm().setMode(AppMode::Code);
        startLongRun();
        ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"activityCard"_s)->opacity() == 1; }));
    });
    vm().stopRun();
    shootBoth(u"composer-error"_s, [&] {
        vm().setErrorMessage(u"<b>Only 5 photos fit in one message.</b>"_s);
        EXPECT_TRUE(item(u"composerError"_s)->isVisible());
        EXPECT_EQ(find(u"composerError"_s)->property("textFormat").toInt(), Qt::PlainText);
    });
}

namespace {

// A fenced block of `lines` lines, as code is pasted, each line naming `mark`.
QString fence(const QString &mark, int lines)
{
    return u"```\n"_s + (u"const "_s + mark + u" = compute(input, options); // a line of pasted code\n"_s).repeated(lines)
        + u"```"_s;
}

} // namespace

// What was typed in one chat is not undone into another, nor into the next message: Ctrl+Z after
// leaving the chat, or after a send, brings nothing back of what the field held before. Each way
// starts in a stored chat, where a fence is pasted and deleted again (Ctrl+A, Delete).
TEST_F(ComposerViewTest, UndoAfterLeavingOrSendingBringsNothingBack)
{
    const struct {
        const char *name;
        std::function<void()> leave;
    } ways[] = {
        {"another chat from the history",
         [this] {
             const QUuid other = stored({said(u"Hello"_s), said(u"Hi."_s, MessageRole::Assistant)}).id;
             QMetaObject::invokeMethod(
                 state.get(), [this, other] { state->setSidebarSelection(other); }, Qt::QueuedConnection);
             ASSERT_TRUE(testsupport::waitUntil([&] { return vm().currentConversationID() == other; }));
         }},
        {"New chat",
         [this] {
             click(u"newChatButton"_s);
             ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().currentConversationID(); }));
         }},
        {"a typed message sent",
         [this] {
             client.replies = {ScriptedModelClient::answer(u"Seen."_s)};
             typeIntoField(u"hello"_s);
             QTest::keyClick(view.get(), Qt::Key_Return);
             ASSERT_TRUE(testsupport::waitUntil([&] { return vm().messages().size() == 4; }));
         }},
        {"a photo sent alone",
         [this] {
             client.replies = {ScriptedModelClient::answer(u"A photo."_s)};
             attachPhotos(1);
             click(u"sendButton"_s);
             ASSERT_TRUE(testsupport::waitUntil([&] { return vm().messages().size() == 4; }));
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        view.reset();
        makeState();
        vm().setSelectedModel(AIModel::ClaudeSonnet5);
        show();
        vm().select(stored({said(u"First"_s), said(u"An answer."_s, MessageRole::Assistant)}).id);
        QGuiApplication::clipboard()->setText(fence(u"firstChat"_s, 200));
        field()->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(vm().inputText().contains(u"firstChat"_s));
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Delete);
        ASSERT_EQ(vm().inputText(), QString());

        way.leave();
        if (HasFatalFailure())
            return;
        field()->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(vm().inputText().isEmpty()) << vm().inputText().size() << " characters came back";
        EXPECT_EQ(field()->property("length").toInt(), 0);
        // What is typed now is undone, and nothing older after it.
        type(u"next"_s);
        QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(vm().inputText().isEmpty()) << vm().inputText().size() << " characters came back";
    }
}

// The history holds a bounded amount of text. A paste over the bound is not kept in it: undo
// leaves it, and nothing typed before it comes back. Pastes each within the bound, pasted and
// deleted one after another, are undone back only as far as the bound reaches: the first of them
// never comes back.
TEST_F(ComposerViewTest, TheHistoryHoldsABoundedAmountOfText)
{
    show();
    QTextDocument *document = field()->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    // Undone until there is nothing more to undo; what the field showed on the way.
    const auto undoAll = [&] {
        QStringList shown;
        for (int step = 0; step < 100 && document->isUndoAvailable(); ++step) {
            QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier);
            shown.append(vm().inputText());
        }
        return shown;
    };

    const QString large = fence(u"large"_s, int(ComposerHistory::bound / 50));
    ASSERT_GT(large.size(), ComposerHistory::bound);
    typeIntoField(u"Before: "_s);
    QGuiApplication::clipboard()->setText(large);
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    type(u" after"_s);
    ASSERT_EQ(vm().inputText(), u"Before: "_s + large + u" after"_s);
    undoAll();
    EXPECT_TRUE(vm().inputText() == u"Before: "_s + large) << vm().inputText().size() << " characters left";

    // Six pastes of a quarter of the bound each, each deleted again.
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    const int lines = int(ComposerHistory::bound / 4 / 60);
    for (int i = 0; i < 6; ++i) {
        QGuiApplication::clipboard()->setText(fence(u"paste%1x"_s.arg(i), lines));
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(vm().inputText().contains(u"paste%1x"_s.arg(i)));
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Delete);
    }
    const QStringList shown = undoAll();
    qsizetype broughtBack = 0;
    for (int i = 0; i < 6; ++i) {
        const QString mark = u"paste%1x"_s.arg(i);
        if (std::ranges::any_of(shown, [&](const QString &text) { return text.contains(mark); }))
            broughtBack += fence(mark, lines).size();
    }
    EXPECT_GT(broughtBack, 0);
    EXPECT_LE(broughtBack, ComposerHistory::bound);
    EXPECT_FALSE(std::ranges::any_of(shown, [](const QString &text) { return text.contains(u"paste0x"_s); }));
}
