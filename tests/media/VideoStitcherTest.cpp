/*
 * Joins small generated clips and probes the result to see that it has the right length, frames,
 * size, rate, rotation and sound. Each source frame carries its time as brightness and its clip as
 * a colour mark, so the last frame of a join tells where the cut fell and in which part. The suite
 * makes the clips once in a temporary folder, and the tests write their results beside them. Other
 * tests cover cancelling, files that only pretend to be video, and taking the last frame of a clip
 * as a JPEG.
 */
#include "media/VideoStitcher.h"

#include "ClipMaker.h"
#include "support/Await.h"

#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;
using testsupport::ClipFacts;
using testsupport::ClipSpec;

namespace {

// The marks are read back from the U channel of the last frame. They lie 80 apart, so the
// tolerance of 8 used below cannot mistake one clip for the other.
constexpr int firstMark = 90;
constexpr int secondMark = 170;

class VideoStitcherTest : public ::testing::Test
{
protected:
    // The clips every join test uses, made once: small H.264 with B-frames, each frame showing
    // its time as a colour.
    static void SetUpTestSuite()
    {
        folder = std::make_unique<QTemporaryDir>();
        // ASSERT_TRUE returns only from the lambda it stands in, so a clip that fails is reported
        // and the ones after it are still made.
        const auto make = [](const QString &name, ClipSpec spec) {
            ASSERT_TRUE(testsupport::makeClip(path(name), spec)) << name.toStdString();
        };
        const auto timed = [](double seconds, int mark, int fps = 30, int width = 160, int height = 90) {
            ClipSpec spec;
            // Two seconds at 25 frames per second give 50 frames.
            spec.frames = int(seconds * fps);
            spec.fps = fps;
            spec.width = width;
            spec.height = height;
            spec.h264 = true;
            // The rate and mark are captured by value because the spec, with this function in it,
            // outlives the call that built it.
            spec.shade = [fps, mark](int frame) { return testsupport::timeShade(double(frame) / fps, mark); };
            return spec;
        };
        make(u"six.mp4"_s, timed(6, firstMark));
        make(u"four.mp4"_s, timed(4, secondMark));
        ClipSpec quiet = timed(2, firstMark);
        // The start of the tone lies far beyond the 2 s clip, so the track exists but has nothing
        // to hear.
        quiet.toneFrom = 99; // a sound track that stays silent
        make(u"quiet.mp4"_s, quiet);
        make(u"mute.mp4"_s, timed(2, secondMark));
        ClipSpec beep = timed(2, firstMark);
        // The tone begins halfway through the clip, which gives the join test a moment to look
        // for.
        beep.toneFrom = 1.0;
        make(u"beep.mp4"_s, beep);
        make(u"wide.mp4"_s, timed(2, firstMark, 25, 640, 360));
        make(u"small.mp4"_s, timed(2, secondMark, 30, 320, 180));
        ClipSpec turned = timed(1, firstMark);
        turned.rotation = 90;
        make(u"turned.mp4"_s, turned);
    }
    // Dropping the folder object deletes the folder on disk, with the clips and all joined files
    // in it.
    static void TearDownTestSuite() { folder.reset(); }

    static QString path(const QString &name) { return folder->filePath(name); }

    // Tests share this one path, so a join may find the result of an earlier test there.
    QString output() const { return path(u"joined.mp4"_s); }

    static inline std::unique_ptr<QTemporaryDir> folder;
};

// The defaults describe a silent join at 160 x 90 and 30 frames per second that ends in the second
// clip. A row names only what differs, and designated initialisers have to follow the order of the
// fields here.
struct JoinRow {
    const char *name = "";
    QStringList parts = {};
    // No value means that the parts are kept whole.
    std::optional<double> keep = std::nullopt;
    double seconds = 0;
    // The last frame: which part it comes from (its mark) and the time within that part.
    int lastMark = secondMark;
    // This is the start of the last frame, one frame period before the cut: 6 s + 4 s kept to 9 s
    // ends 3 s into the second part, so its last frame starts at 3 - 1/30.
    double lastAt = 0;
    bool sound = false;
    std::optional<double> soundAt = std::nullopt;
    QSize size{160, 90};
    double fps = 30;
};

TEST_F(VideoStitcherTest, JoinsCutOnTheFrameAskedWhateverTheParts)
{
    const QStringList sixFour{u"six.mp4"_s, u"four.mp4"_s};
    // No clip called missing.mp4 is made, so the row that lists it succeeds only if the join stops
    // inside the first part without touching the second.
    const JoinRow rows[] = {
        {.name = "6 s + 4 s kept to 9 s", .parts = sixFour, .keep = 9.0, .seconds = 9.0, .lastAt = 3.0 - 1.0 / 30},
        {.name = "keep above the sum takes everything",
         .parts = sixFour,
         .keep = 12.0,
         .seconds = 10.0,
         .lastAt = 4.0 - 1.0 / 30},
        {.name = "no keep takes everything", .parts = sixFour, .seconds = 10.0, .lastAt = 4.0 - 1.0 / 30},
        {.name = "keep below the first part never opens the second",
         .parts = {u"six.mp4"_s, u"missing.mp4"_s},
         .keep = 2.5,
         .seconds = 2.5,
         .lastMark = firstMark,
         .lastAt = 2.5 - 1.0 / 30},
        {.name = "a cut inside a group of B-frames",
         .parts = sixFour,
         .keep = 7.45,
         .seconds = 7.45,
         .lastAt = 1.45 - 1.0 / 30},
        {.name = "a silent middle part keeps a later beep at its time",
         .parts = {u"quiet.mp4"_s, u"mute.mp4"_s, u"beep.mp4"_s},
         .seconds = 6.0,
         .lastMark = firstMark,
         .lastAt = 2.0 - 1.0 / 30,
         .sound = true,
         .soundAt = 5.0},
        {.name = "a smaller part at another rate takes the first part's size and rate",
         .parts = {u"wide.mp4"_s, u"small.mp4"_s},
         .seconds = 4.0,
         .lastAt = 2.0 - 1.0 / 30,
         .size = {640, 360},
         .fps = 25},
    };
    for (const JoinRow &row : rows) {
        SCOPED_TRACE(row.name);
        QStringList parts;
        for (const QString &name : row.parts)
            parts.append(path(name));
        const auto joined = awaitTask(VideoStitcher::join(parts, row.keep, output()));
        ASSERT_TRUE(joined.ok()) << joined.errorText().toStdString();
        EXPECT_NEAR(*joined.value, row.seconds, 1e-6);

        const std::optional<ClipFacts> facts = testsupport::probeClip(output());
        ASSERT_TRUE(facts);
        // A cut can fall between two frames, and the last one is then shown for its full period,
        // so the length may differ by up to one frame.
        EXPECT_NEAR(facts->videoSeconds, row.seconds, 1.0 / row.fps);
        // Every frame that starts before the cut is kept: 7.45 s at 30 frames per second is 223.5,
        // so 224 frames. The small subtraction stops a rounding error in the product from asking
        // for one frame too many.
        EXPECT_EQ(facts->frames, int(std::ceil(row.seconds * row.fps - 1e-9)));
        EXPECT_EQ(facts->damaged, 0);
        EXPECT_EQ(QSize(facts->width, facts->height), row.size);
        EXPECT_NEAR(facts->fps, row.fps, 0.01);
        EXPECT_NEAR(facts->last.u, row.lastMark, 8);
        // The brightness is turned back into a time within the part. The tolerance is a few frames
        // wide, which also covers a cut that is off the frame grid and a part converted to another
        // rate.
        EXPECT_NEAR(testsupport::shadeSeconds(facts->last.y), row.lastAt, 0.12);
        EXPECT_EQ(facts->hasAudio, row.sound);
        if (row.soundAt) {
            ASSERT_TRUE(facts->firstSoundAt);
            // The beep starts 1 s into the third clip, after two clips of 2 s, hence 5 s. Were the
            // part without sound skipped in the audio, it would be heard at 3 s.
            EXPECT_NEAR(*facts->firstSoundAt, *row.soundAt, 0.05);
        }
    }
}

TEST_F(VideoStitcherTest, KeepsTheFirstPartsOrientationAndReplacesTheOutput)
{
    // Bytes that are no video stand at the output path beforehand, so the probe below succeeds
    // only if the join replaced them.
    QFile stale(output());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an older video");
    stale.close();

    const auto joined = awaitTask(VideoStitcher::join({path(u"turned.mp4"_s), path(u"six.mp4"_s)}, 3.0, output()));
    ASSERT_TRUE(joined.ok()) << joined.errorText().toStdString();
    const auto source = testsupport::probeClip(path(u"turned.mp4"_s));
    const auto facts = testsupport::probeClip(output());
    ASSERT_TRUE(source && facts);
    // Without this check the next one would also pass for a source that had lost its rotation,
    // with both sides at zero.
    EXPECT_NE(source->rotation, 0);
    EXPECT_EQ(facts->rotation, source->rotation);
    EXPECT_NEAR(facts->videoSeconds, 3.0, 1.0 / 30);
}

TEST_F(VideoStitcherTest, CancelledJoinEndsAtOnceAndLeavesNoOutput)
{
    QStringList parts;
    // Forty clips of 2 s make 80 s of video, enough work for the cancel to arrive while the join
    // is still running.
    for (int i = 0; i < 40; ++i)
        parts.append(path(u"wide.mp4"_s));
    // A name of its own keeps the wait below from being satisfied at once by a file that another
    // test left at the shared path.
    const QString output = path(u"cancelled.mp4"_s);
    CancellationToken token;
    auto running = VideoStitcher::join(parts, std::nullopt, output, token);
    // Once the file exists the join is under way, so the cancel has a partial output to clean up.
    const bool started = testsupport::waitUntil([&output] { return QFile::exists(output); });
    // The cancel comes before the assertion, so the join is told to stop even when the test gives
    // up on the next line.
    token.cancel();
    ASSERT_TRUE(started);
    // A join that ignored the cancel would go on through all forty parts and leave its output.
    const auto joined = awaitTask(std::move(running));
    EXPECT_TRUE(joined.finished);
    EXPECT_TRUE(joined.threw<CancelledError>()) << joined.errorText().toStdString();
    EXPECT_FALSE(QFile::exists(output));
}

// A playlist or list of files named like a part must not make the reader open what it names.
TEST_F(VideoStitcherTest, PlaylistsPosingAsPartsReadNothing)
{
    QTcpServer listener;
    // Port 0 lets the system choose a free port, which is then written into the address the
    // playlist names.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QString remote = u"http://127.0.0.1:"_s + QString::number(listener.serverPort()) + u"/clip.mp4"_s;
    // This is a real, readable clip: a reader that followed the playlist would succeed, and the
    // expected error would be missing.
    const QString local = path(u"six.mp4"_s);
    const struct {
        const char *name;
        QString text;
    } rows[] = {
        {"playlist naming a local file",
         u"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n"_s + local + u"\n#EXT-X-ENDLIST\n"_s},
        {"playlist naming a URL", u"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\n"_s + remote + u"\n#EXT-X-ENDLIST\n"_s},
        {"file list naming a local file", u"ffconcat version 1.0\nfile '"_s + local + u"'\n"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString posing = path(u"posing.mp4"_s);
        QFile file(posing);
        // The same name is used for each row, so the previous text has to be cut off first.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.text.toUtf8());
        file.close();

        const auto joined = awaitTask(VideoStitcher::join({posing}, std::nullopt, output()));
        EXPECT_TRUE(joined.threw<VideoStitcher::StitchError>()) << joined.errorText().toStdString();
        EXPECT_FALSE(QFile::exists(output()));
        const auto frame = awaitTask(VideoStitcher::lastFrameJPEG(posing));
        EXPECT_EQ(frame.errorText(), u"The last frame of the previous part could not be read."_s);
        // The listener takes in connections through the event loop. Without a turn of it, an
        // attempt to connect could go unnoticed by the next check.
        QCoreApplication::processEvents();
        EXPECT_FALSE(listener.hasPendingConnections());
    }
}

TEST_F(VideoStitcherTest, LastFrameIsTakenUprightAsJpeg)
{
    const QString redEnd = path(u"red-end.mp4"_s);
    // The clip runs from green to red, so a frame taken from the start would fail the colour
    // checks.
    ASSERT_TRUE(testsupport::makeClip(redEnd, 20, Qt::green, Qt::red));
    const auto frame = awaitTask(VideoStitcher::lastFrameJPEG(redEnd));
    ASSERT_TRUE(frame.ok()) << frame.errorText().toStdString();
    const QImage image = QImage::fromData(*frame.value, "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 48));
    const QColor centre = image.pixelColor(32, 24);
    // The limits leave room for the colour shift of video and JPEG encoding while still telling
    // red from green.
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 80);

    const QString turned = path(u"turned-red.mp4"_s);
    ASSERT_TRUE(testsupport::makeClip(turned, 5, Qt::green, Qt::red, 90));
    const auto upright = awaitTask(VideoStitcher::lastFrameJPEG(turned));
    ASSERT_TRUE(upright.ok());
    // The clip is 64 x 48 with a quarter turn in its metadata, so the upright picture has its
    // sides swapped.
    EXPECT_EQ(QImage::fromData(*upright.value, "JPEG").size(), QSize(48, 64));

    // A single frame is shorter than a thirtieth of a second: it is the one taken.
    const QString one = path(u"one.mp4"_s);
    ASSERT_TRUE(testsupport::makeClip(one, 1, Qt::green, Qt::red));
    EXPECT_TRUE(awaitTask(VideoStitcher::lastFrameJPEG(one)).ok());
}

TEST_F(VideoStitcherTest, UnreadableFilesFailWithTheirTexts)
{
    const QString junk = path(u"junk.mp4"_s);
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();
    const auto frame = awaitTask(VideoStitcher::lastFrameJPEG(junk));
    EXPECT_EQ(frame.errorText(), u"The last frame of the previous part could not be read."_s);
    const auto joined = awaitTask(VideoStitcher::join({junk}, std::nullopt, output()));
    // Only the beginning is compared, because the detail after the colon depends on what went
    // wrong. With no detail, the text below ends in a full stop instead.
    EXPECT_TRUE(joined.errorText().startsWith(u"The parts could not be joined into one video: "_s));
    EXPECT_EQ(VideoStitcher::StitchError::describe(VideoStitcher::StitchError::Kind::CannotExport, std::nullopt),
              u"The parts could not be joined into one video."_s);
}

} // namespace
