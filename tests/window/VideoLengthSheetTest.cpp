/*
 * Drives the video length sheet in a real window with key presses and clicks, and checks what it
 * shows and what it makes the view model do. showPending builds a new state and window and then
 * sets a pending video, which is what opens the sheet. Items are looked up by name and their
 * properties read as text, flags or colours. The generator records the seconds and waits until it
 * is cancelled, so tests that start a video stop the run and wait for loading to end.
 */
#include "WindowView.h"

#include "core/Async.h"

#include "support/Pixels.h"

using namespace Qt::StringLiterals;

namespace {
// The video length sheet of the real window, over a view model whose videos wait until stopped.
class VideoLengthSheetTest : public WindowViewFixture
{
protected:
    // An ASSERT needs a void function and leaves only that function, so after a failure here the
    // calling test still carries on.
    void showPending(AppAppearance appearance = AppAppearance::Dark)
    {
        // The old window goes before the state it reads.
        view.reset();
        makeState();
        // makeState has just replaced the view model, so the generator and the mode have to be set
        // again on the new one.
        vm().setMediaGeneration(MediaGeneration{
            {},
            [this](QString, VideoModel, int seconds, VideoGenerationService::OnPart, CancellationToken token) {
                askedSeconds.append(seconds);
                return held(token);
            }});
        vm().setMode(AppMode::Video);
        show(appearance);
        // Set once the window is up, so the sheet has to open in answer to the change. The prompt
        // carries markup to show later that it is displayed as typed.
        vm().setPendingVideo(ChatViewModel::PendingVideo{QUuid::createUuid(), u"A red fox <b>jumping</b> over a frozen creek"_s});
        ASSERT_TRUE(testsupport::waitUntil([this] { return sheetOpen(); }));
    }

    static QCoro::Task<VideoResult> held(CancellationToken token)
    {
        co_await sleepFor(std::chrono::hours(1), token);
        co_return VideoResult{};
    }

    // The property is read by name at run time. If it were renamed, this would read false: waits
    // for opening would time out, and waits for closing would pass at once.
    [[nodiscard]] bool sheetOpen() const { return find(u"videoSheet"_s)->property("opened").toBool(); }
    [[nodiscard]] QQuickItem *field() const { return item(u"lengthField"_s); }
    [[nodiscard]] QString text(const QString &name) const { return item(name)->property("text").toString(); }

    // Replaces the field's text by typing, as a user would.
    void type(const QString &typed) const
    {
        // Keys are sent to the window and reach whichever item has the focus, so the field must
        // have it before this is called. Only Latin-1 text can be typed, because toLatin1 gives 0
        // for any other character.
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        for (const QChar c : typed)
            QTest::keyClick(view.get(), c.toLatin1());
    }

    QList<int> askedSeconds;
};
} // namespace

TEST_F(VideoLengthSheetTest, OpensFocusedOnEightAndMakesTheVideo)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        SCOPED_TRACE(scheme.toStdString());
        // Both passes share this list; a 15 left from the dark pass would end the light pass's
        // wait too early.
        askedSeconds.clear();
        showPending(appearance);
        ASSERT_TRUE(testsupport::waitUntil([this] { return field()->hasActiveFocus(); }));
        EXPECT_EQ(field()->property("text").toString(), u"8"_s);
        EXPECT_TRUE(item(u"planSummary"_s)->isVisible());
        EXPECT_EQ(text(u"planSummary"_s), u"One 8-second clip."_s);
        EXPECT_FALSE(item(u"lengthRefusal"_s)->isVisible());
        EXPECT_EQ(text(u"videoPrompt"_s), u"\u201CA red fox <b>jumping</b> over a frozen creek\u201D"_s);
        // With rich text the <b> in the prompt would turn into formatting and vanish from view.
        EXPECT_EQ(item(u"videoPrompt"_s)->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_TRUE(item(u"makeVideoButton"_s)->isEnabled());
        shoot(u"video-sheet-accepted-"_s + scheme);

        // Typed by hand, with a letter after it: refused, in the caution colour, and Return does nothing.
        type(u"10s"_s);
        EXPECT_EQ(field()->property("text").toString(), u"10s"_s);
        EXPECT_FALSE(item(u"planSummary"_s)->isVisible());
        EXPECT_TRUE(item(u"lengthRefusal"_s)->isVisible());
        EXPECT_EQ(text(u"lengthRefusal"_s), u"Type a whole number of seconds from 1 to 30."_s);
        EXPECT_FALSE(item(u"makeVideoButton"_s)->isEnabled());
        shoot(u"video-sheet-refused-"_s + scheme);
        QTest::keyClick(view.get(), Qt::Key_Return);
        EXPECT_TRUE(sheetOpen());
        EXPECT_TRUE(vm().pendingVideo());

        // A quick pick fills the field and is tinted; it does not send.
        click(u"quickPick15"_s);
        EXPECT_EQ(field()->property("text").toString(), u"15"_s);
        // Compared with a pick that is not chosen, so no colour value is fixed here and the check
        // serves both appearances.
        const QColor picked = item(u"quickPick15"_s)->property("color").value<QColor>();
        EXPECT_NE(picked, item(u"quickPick10"_s)->property("color").value<QColor>());
        EXPECT_TRUE(vm().pendingVideo());

        click(u"makeVideoButton"_s);
        ASSERT_TRUE(testsupport::waitUntil([this] { return !sheetOpen(); }));
        EXPECT_FALSE(vm().pendingVideo());
        ASSERT_TRUE(testsupport::waitUntil([this] { return !askedSeconds.isEmpty(); }));
        EXPECT_EQ(askedSeconds, QList<int>{15});
        // The next pass replaces the view model this run belongs to, so the held run has to end
        // first.
        vm().stopRun();
        ASSERT_TRUE(testsupport::waitUntil([this] { return !vm().isLoading(); }));
    }
}

TEST_F(VideoLengthSheetTest, ReturnWithAnAcceptedLengthStartsTheVideo)
{
    showPending();
    ASSERT_TRUE(testsupport::waitUntil([this] { return field()->hasActiveFocus(); }));
    type(u" 12 "_s);
    // The plan for the typed " 12 " must be the plan for 12, so the spaces around it make no
    // difference.
    EXPECT_EQ(text(u"planSummary"_s), vm().videoVerdict(12).plan->summary());
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !sheetOpen(); }));
    ASSERT_TRUE(testsupport::waitUntil([this] { return !askedSeconds.isEmpty(); }));
    EXPECT_EQ(askedSeconds, QList<int>{12});
    vm().stopRun();
    ASSERT_TRUE(testsupport::waitUntil([this] { return !vm().isLoading(); }));
}

TEST_F(VideoLengthSheetTest, CancelDropsThePendingVideo)
{
    showPending();
    click(u"cancelVideoButton"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !sheetOpen(); }));
    EXPECT_FALSE(vm().pendingVideo());
    EXPECT_FALSE(vm().isLoading());
    EXPECT_TRUE(vm().messages().isEmpty());
    // Cancelling must end the request before the generator is ever asked.
    EXPECT_TRUE(askedSeconds.isEmpty());

    // The next request starts at eight again.
    vm().setPendingVideo(ChatViewModel::PendingVideo{QUuid::createUuid(), u"waves"_s});
    ASSERT_TRUE(testsupport::waitUntil([this] { return sheetOpen(); }));
    EXPECT_EQ(field()->property("text").toString(), u"8"_s);
}
