/*
 * Checks the presenter behind the video length sheet, from reading a typed length to starting or
 * dropping the request. The fixture puts a view model in video mode, attaches the presenter and
 * then sets a pending video, so a test that calls pending() begins with a newly opened request.
 * Tests act through setText, pick, submit and cancel, and read the outcome from the presenter and
 * the view model alike. The generator given to the view model records the seconds asked for and
 * then waits on its token, so a test that starts a run also has to stop it.
 */
#include "window/VideoLengthPresenter.h"

#include "chat/ChatFixture.h"

#include <QSignalSpy>

#include <limits>

using namespace Qt::StringLiterals;

namespace {
class VideoLengthPresenterTest : public ChatFixture
{
protected:
    // A view model with a pending video and the sheet's presenter over it.
    ChatViewModel &pending(const QString &prompt = u"a fox in the snow"_s)
    {
        ChatViewModel &chat = make();
        // Videos are asked for and then held until the run is stopped.
        chat.setMediaGeneration(MediaGeneration{
            {},
            [this](QString, VideoModel, int seconds, VideoGenerationService::OnPart, CancellationToken token) {
                askedSeconds.append(seconds);
                return held(token);
            }});
        chat.setMode(AppMode::Video);
        // Attached before there is a request, so the presenter has to learn of the pending video
        // from the view model's change instead of finding it on attaching.
        presenter.setViewModel(&chat);
        chat.setPendingVideo(ChatViewModel::PendingVideo{QUuid::createUuid(), prompt});
        return chat;
    }

    // Waits an hour on the run's token, so in practice the run stays loading until a test stops
    // it.
    static QCoro::Task<VideoResult> held(CancellationToken token)
    {
        co_await sleepFor(std::chrono::hours(1), token);
        co_return VideoResult{};
    }

    // A member of the derived fixture, so it is destroyed before anything the base fixture holds.
    VideoLengthPresenter presenter;
    // The lengths that reached the generator, in order. Empty means that none has been asked for
    // yet.
    QList<int> askedSeconds;
};

// One text and the number expected from it, with nullopt for a text that must be turned down. The
// name ends up in the test's own name, so it has to be unique and made of letters, digits and
// underscores.
struct ParseRow {
    const char *name;
    QString text;
    std::optional<qint64> seconds;
};

class ParseSeconds : public ::testing::TestWithParam<ParseRow>
{
};
} // namespace

// The range is not the parser's concern: 31, 0 and -3 come back as numbers here, and it is the
// presenter's verdict that refuses them.
TEST_P(ParseSeconds, ReadsAWholeNumberOnly)
{
    EXPECT_EQ(VideoLengthPresenter::parseSeconds(GetParam().text), GetParam().seconds);
}

// The largest and smallest rows are the two ends of qint64, and one past the top must give no
// value instead of wrapping round. The smallest row also catches a parser that reads the digits
// first and negates afterwards, since 9223372036854775808 does not fit as a positive number.
// Leading zeros do not mean octal: 007 is 7.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSeconds,
    ::testing::Values(ParseRow{"plain", u"10"_s, 10}, ParseRow{"plusSign", u"+12"_s, 12},
                      ParseRow{"minusSign", u"-3"_s, -3}, ParseRow{"zero", u"0"_s, 0},
                      ParseRow{"aboveTheLimit", u"31"_s, 31}, ParseRow{"spacesAround", u" 10 "_s, 10},
                      ParseRow{"tabsAround", u"\t10\t"_s, 10}, ParseRow{"leadingZeros", u"007"_s, 7},
                      ParseRow{"largest", u"9223372036854775807"_s, std::numeric_limits<qint64>::max()},
                      ParseRow{"smallest", u"-9223372036854775808"_s, std::numeric_limits<qint64>::min()},
                      ParseRow{"overflow", u"9223372036854775808"_s, std::nullopt},
                      ParseRow{"unit", u"10s"_s, std::nullopt}, ParseRow{"empty", QString(), std::nullopt},
                      ParseRow{"blanksOnly", u"  \t "_s, std::nullopt}, ParseRow{"signOnly", u"+"_s, std::nullopt},
                      ParseRow{"twoSigns", u"+-3"_s, std::nullopt}, ParseRow{"spaceInside", u"1 0"_s, std::nullopt},
                      ParseRow{"spaceAfterSign", u"- 3"_s, std::nullopt},
                      // Only spaces and tabs are trimmed.
                      ParseRow{"lineBreak", u"10\n"_s, std::nullopt},
                      ParseRow{"noBreakSpace", u"\u00A010"_s, std::nullopt},
                      ParseRow{"decimal", u"7.5"_s, std::nullopt}, ParseRow{"hex", u"0x10"_s, std::nullopt},
                      ParseRow{"otherScriptDigits", u"\u0661\u0660"_s, std::nullopt},
                      ParseRow{"fullWidthDigits", u"\uFF11\uFF10"_s, std::nullopt}),
    [](const ::testing::TestParamInfo<ParseRow> &info) { return std::string(info.param.name); });

TEST_F(VideoLengthPresenterTest, OpensOnEightWithItsPlan)
{
    pending();
    EXPECT_EQ(presenter.text(), u"8"_s);
    EXPECT_TRUE(presenter.accepted());
    EXPECT_EQ(presenter.summary(), u"One 8-second clip."_s);
    EXPECT_EQ(presenter.refusal(), QString());
    // Eight is accepted but is not among the quick picks, and 0 stands for no pick.
    EXPECT_EQ(presenter.pickedSeconds(), 0);
    EXPECT_EQ(presenter.quickPicks(), (QList<int>{5, 10, 15, 20, 25, 30}));
    EXPECT_EQ(presenter.quoted(u"a fox"_s), u"\u201Ca fox\u201D"_s);
}

TEST_F(VideoLengthPresenterTest, VerdictFollowsEveryKeystroke)
{
    ChatViewModel &chat = pending();
    const QString refusal = u"Type a whole number of seconds from 1 to 30."_s;
    struct Row {
        QString text;
        bool accepted;
        int picked;
    };
    // The rows run on one presenter, each over the text before it, so anything kept from an
    // earlier verdict would show. The pick follows the number and not the spelling: " 10 " picks
    // 10. 4294967306 is 2^32 + 10, which would pass as 10 if it were cut to 32 bits.
    const Row rows[] = {
        {u"1"_s, true, 0},        {u"10"_s, true, 10}, {u" 10 "_s, true, 10}, {u"10s"_s, false, 0},
        {u"+12"_s, true, 0},      {u"-3"_s, false, 0}, {u"0"_s, false, 0},    {u"31"_s, false, 0},
        {u"30"_s, true, 30},      {QString(), false, 0},
        // Past the platform's whole numbers, and past 64 bits: refused, never wrapped round.
        {u"4294967306"_s, false, 0}, {u"99999999999999999999"_s, false, 0},
    };
    QSignalSpy verdicts(&presenter, &VideoLengthPresenter::verdictChanged);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        presenter.setText(row.text);
        EXPECT_EQ(presenter.text(), row.text);
        EXPECT_EQ(presenter.accepted(), row.accepted);
        EXPECT_EQ(presenter.pickedSeconds(), row.picked);
        EXPECT_EQ(presenter.refusal(), row.accepted ? QString() : refusal);
        EXPECT_EQ(presenter.summary().isEmpty(), !row.accepted);
        // Nothing typed is corrected.
        EXPECT_EQ(presenter.text(), row.text);
    }
    // Acceptance flips exactly five times over these rows, starting from the accepted 8. More than
    // five signals therefore means that some also came while acceptance stayed the same, as from 1
    // to 10, where the pick and the plan change.
    EXPECT_GT(verdicts.size(), 5);
    EXPECT_TRUE(chat.pendingVideo());
}

TEST_F(VideoLengthPresenterTest, PlanFollowsTheVideoModel)
{
    ChatViewModel &chat = pending();
    presenter.setText(u"20"_s);
    const QString before = presenter.summary();
    // The text stays at 20, so a new summary can only come from the presenter following the view
    // model.
    chat.setSelectedVideoModel(VideoModel::Sora2Pro);
    EXPECT_EQ(presenter.summary(), chat.videoVerdict(20).plan->summary());
    EXPECT_NE(presenter.summary(), before);
}

TEST_F(VideoLengthPresenterTest, QuickPickFillsTheFieldWithoutSending)
{
    ChatViewModel &chat = pending();
    presenter.pick(15);
    EXPECT_EQ(presenter.text(), u"15"_s);
    EXPECT_EQ(presenter.pickedSeconds(), 15);
    EXPECT_TRUE(chat.pendingVideo());
    EXPECT_FALSE(chat.isLoading());
}

TEST_F(VideoLengthPresenterTest, SubmitStartsOnlyAnAcceptedLength)
{
    ChatViewModel &chat = pending();
    presenter.setText(u"31"_s);
    presenter.submit();
    EXPECT_TRUE(chat.pendingVideo());
    EXPECT_FALSE(chat.isLoading());

    presenter.setText(u" 12 "_s);
    presenter.submit();
    EXPECT_FALSE(chat.pendingVideo());
    EXPECT_TRUE(chat.isLoading());
    ASSERT_FALSE(chat.messages().isEmpty());
    EXPECT_EQ(chat.messages().constFirst().content, u"a fox in the snow"_s);
    // Loading is true as soon as submit returns, but the generator may be asked later, hence the
    // wait.
    ASSERT_TRUE(testsupport::waitUntil([this] { return !askedSeconds.isEmpty(); }));
    EXPECT_EQ(askedSeconds, QList<int>{12});
    // The generator is held and captures the fixture, so the run must end before the test does.
    chat.stopRun();
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
}

TEST_F(VideoLengthPresenterTest, CancelDropsTheRequestAndANewOneStartsAtEight)
{
    ChatViewModel &chat = pending();
    presenter.setText(u"22"_s);
    presenter.cancel();
    EXPECT_FALSE(chat.pendingVideo());
    EXPECT_FALSE(chat.isLoading());
    EXPECT_TRUE(chat.messages().isEmpty());

    // The same presenter held 22 when it was cancelled; none of that may carry over to the next
    // request.
    chat.setPendingVideo(ChatViewModel::PendingVideo{QUuid::createUuid(), u"waves"_s});
    EXPECT_EQ(presenter.text(), u"8"_s);
    EXPECT_EQ(presenter.summary(), u"One 8-second clip."_s);
}
