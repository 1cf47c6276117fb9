#include "media/VideoStitcher.h"

#include "ClipMaker.h"
#include "support/Await.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;

namespace {

class VideoStitcherTest : public ::testing::Test
{
protected:
    QString clip(const QString &name, int frames, QColor last = Qt::blue, int rotation = 0)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(testsupport::makeClip(path, frames, Qt::green, last, rotation));
        return path;
    }

    QTemporaryDir folder;
};

TEST_F(VideoStitcherTest, JoinsPartsAndCutsToTheLengthKept)
{
    const QString six = clip(u"six.mp4"_s, 60);
    const QString four = clip(u"four.mp4"_s, 40);
    const QString output = folder.filePath(u"joined.mp4"_s);
    struct Row {
        const char *name;
        std::optional<double> keep;
        double seconds;
    };
    const Row rows[] = {{"cut inside the second part", 9.0, 9.0},
                        {"keep above the sum", 12.0, 10.0},
                        {"keep everything", std::nullopt, 10.0},
                        {"cut inside the first part", 3.0, 3.0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto joined = awaitTask(VideoStitcher::join({six, four}, row.keep, output));
        ASSERT_TRUE(joined.ok()) << joined.errorText().toStdString();
        EXPECT_NEAR(*joined.value, row.seconds, 0.05);
        // The file written plays for that long: joining it alone, whole, reads the same length.
        const auto again = awaitTask(VideoStitcher::join({output}, std::nullopt, folder.filePath(u"copy.mp4"_s)));
        ASSERT_TRUE(again.ok()) << again.errorText().toStdString();
        EXPECT_NEAR(*again.value, row.seconds, 0.15);
    }
}

TEST_F(VideoStitcherTest, LastFrameIsTakenUprightAsJpeg)
{
    const auto frame = awaitTask(VideoStitcher::lastFrameJPEG(clip(u"red-end.mp4"_s, 20, Qt::red)));
    ASSERT_TRUE(frame.ok()) << frame.errorText().toStdString();
    const QImage image = QImage::fromData(*frame.value, "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 48));
    const QColor centre = image.pixelColor(32, 24);
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 80);

    const auto turned = awaitTask(VideoStitcher::lastFrameJPEG(clip(u"turned.mp4"_s, 5, Qt::red, 90)));
    ASSERT_TRUE(turned.ok());
    EXPECT_EQ(QImage::fromData(*turned.value, "JPEG").size(), QSize(48, 64));

    // A single frame is shorter than a thirtieth of a second: it is the one taken.
    const auto single = awaitTask(VideoStitcher::lastFrameJPEG(clip(u"one.mp4"_s, 1, Qt::red)));
    ASSERT_TRUE(single.ok());
}

TEST_F(VideoStitcherTest, UnreadableFilesFailWithTheirTexts)
{
    const QString junk = folder.filePath(u"junk.mp4"_s);
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();
    const auto frame = awaitTask(VideoStitcher::lastFrameJPEG(junk));
    EXPECT_EQ(frame.errorText(), u"The last frame of the previous part could not be read."_s);
    const auto joined = awaitTask(VideoStitcher::join({junk}, std::nullopt, folder.filePath(u"out.mp4"_s)));
    EXPECT_TRUE(joined.errorText().startsWith(u"The parts could not be joined into one video: "_s));
    EXPECT_EQ(VideoStitcher::StitchError::describe(VideoStitcher::StitchError::Kind::CannotExport, std::nullopt),
              u"The parts could not be joined into one video."_s);
}

} // namespace
