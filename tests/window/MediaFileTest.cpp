/*
 * These tests cover how stored pictures and clips leave the media folder: decoded for display at a
 * requested size, addressed by URL, and copied to a place the user picks. Each fixture test starts
 * with a striped picture and a short clip in a temporary home, and a scripted picker stands in for
 * the save panel. An answer has to be queued before a save is started, and the outcome is then
 * awaited through the saved flag or the log. Refused names, cancelled panels and failed writes
 * must leave the user's files as they were.
 */
#include "window/MediaFile.h"
#include "window/MediaImageProvider.h"

#include "store/GeneratedImageStore.h"

#include "support/Await.h"
#include "support/LockedFolder.h"
#include "support/LogCapture.h"
#include "support/ScriptedFilePicker.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::ScriptedFilePicker;

namespace {

// A media folder in a temporary home, with a wide photo: red, green and blue thirds.
class MediaFileTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the temporary home is in place when media()
    // asks for the folder.
    MediaFileTest()
    {
        QImage wide(90, 30, QImage::Format_RGB32);
        for (int third = 0; third < 3; ++third) {
            // Pure red, green and blue make it possible to tell from one pixel which third of the
            // picture ended up there.
            const QColor colour = third == 0 ? Qt::red : third == 1 ? Qt::green : Qt::blue;
            for (int x = third * 30; x < (third + 1) * 30; ++x)
                for (int y = 0; y < 30; ++y)
                    wide.setPixelColor(x, y, colour);
        }
        wide.save(media(u"wide.png"_s), "PNG");
        QFile clip(media(u"clip.mp4"_s));
        if (clip.open(QIODevice::WriteOnly))
            clip.write(testsupport::testData(u"window/data/clip.mp4"_s));
    }

    QString media(const QString &name) const { return *GeneratedImageStore::folder() + u'/' + name; }
    QString target(const QString &name) const
    {
        // Creates the folder on first use. A test that never calls this has no such folder, and
        // its listing is then empty.
        QDir().mkpath(home.file(u"chosen"_s));
        return home.file(u"chosen/"_s + name);
    }

    // Lets one table or loop drive both kinds of save through the same checks.
    static void save(MediaFile &file, bool video)
    {
        if (video)
            file.saveVideo();
        else
            file.saveImage();
    }

    testsupport::TempHome home;
    ScriptedFilePicker picker;
};

// canRead() looks at the data, so a file that merely has the .png ending does not pass.
bool isPng(const QString &path)
{
    QImageReader reader(path);
    return reader.format() == "png" && reader.canRead();
}

} // namespace

TEST_F(MediaFileTest, NamesThatLeaveTheMediaFolderReadNothing)
{
    // The outside file, the link's target and the nested file are all readable pictures. An empty
    // result for them therefore comes from refusing the name and not from a failed decode.
    QFile outside(home.file(u"outside.png"_s));
    ASSERT_TRUE(QFile::copy(media(u"wide.png"_s), outside.fileName()));
    ASSERT_TRUE(QFile::link(outside.fileName(), media(u"out.png"_s)));
    QDir().mkpath(media(u"a"_s));
    ASSERT_TRUE(QFile::copy(media(u"wide.png"_s), media(u"a/b"_s)));

    const struct {
        const char *name;
        QString id;
    } rows[] = {
        {"dot dot", u".."_s},
        {"parent", u"../outside.png"_s},
        {"encoded parent", u"..%2Foutside.png"_s},
        {"a path", u"a/b"_s},
        {"encoded path", u"a%2Fb"_s},
        {"a link pointing out", u"out.png"_s},
        {"missing", u"missing.png"_s},
        {"empty", QString()},
        {"no picture", u"clip.mp4"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(MediaImageProvider::load(row.id, QSize(52, 52)).isNull());
    }
    // The counterpart to the refusals: a plain name loads, and so does one with an encoded dot.
    // This shows that ids are decoded, which is why the encoded forms of ".." and "/" are in the
    // table.
    EXPECT_FALSE(MediaImageProvider::load(u"wide.png"_s, QSize(52, 52)).isNull());
    EXPECT_FALSE(MediaImageProvider::load(u"wide%2Epng"_s, QSize(52, 52)).isNull());
}

TEST_F(MediaFileTest, PicturesAreDecodedAtTheSizeAsked)
{
    // A box is filled and the overflow cut: the middle third covers a square, not all three.
    const QImage square = MediaImageProvider::load(u"wide.png"_s, QSize(52, 52));
    ASSERT_EQ(square.size(), QSize(52, 52));
    for (const int x : {4, 26, 47}) {
        SCOPED_TRACE(x);
        const QColor colour = square.pixelColor(x, 26);
        EXPECT_GT(colour.green(), 220);
        EXPECT_LT(colour.red(), 40);
        EXPECT_LT(colour.blue(), 40);
    }

    // A width alone keeps the proportions.
    const QImage fitted = MediaImageProvider::load(u"wide.png"_s, QSize(460, -1));
    EXPECT_EQ(fitted.size(), QSize(460, 153));

    // Rounded corners are see-through; the middle is not.
    const QImage rounded = MediaImageProvider::load(u"wide.png?corner=16"_s, QSize(192, 192));
    ASSERT_EQ(rounded.size(), QSize(192, 192));
    EXPECT_EQ(rounded.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(rounded.pixelColor(191, 191).alpha(), 0);
    EXPECT_EQ(rounded.pixelColor(96, 96), QColor(Qt::green));
}

TEST_F(MediaFileTest, AddressesEncodeTheNameWhole)
{
    MediaFile file(picker);
    QSignalSpy changed(&file, &MediaFile::imageSourceChanged);
    EXPECT_TRUE(file.imageSource().isEmpty());
    file.setName(u"a/b c.png"_s);
    // The name and the radius are both part of the address, so each setter signals once, which
    // makes the two changes expected below.
    file.setCornerRadius(8);
    // The slash has to become %2F so that the whole name stays one path segment and is not read as
    // a folder.
    EXPECT_EQ(file.imageSource().toString(QUrl::FullyEncoded), u"image://media/a%2Fb%20c.png?corner=8"_s);
    EXPECT_EQ(changed.size(), 2);
    // A missing video has no address; it has one once the file is there.
    EXPECT_TRUE(file.videoSource().isEmpty());
    file.setName(u"clip.mp4"_s);
    EXPECT_EQ(file.videoSource(), QUrl::fromLocalFile(media(u"clip.mp4"_s)));
}

TEST_F(MediaFileTest, ConfirmedSavesWriteTheCopyAndSayTheyDid)
{
    const struct {
        const char *name;
        bool video;
        QString source;
        QString suggested;
        QString filter;
    } rows[] = {
        {"image", false, u"wide.png"_s, u"Vantry image.png"_s, u"PNG image (*.png)"_s},
        {"video", true, u"clip.mp4"_s, u"Vantry video.mp4"_s, u"MPEG-4 movie (*.mp4)"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        MediaFile file(picker);
        file.setName(row.source);
        const QString chosen = target(row.suggested);
        // Over a file already there.
        QFile old(chosen);
        // An existing file with other content shows that a confirmed save replaces it completely.
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();

        // The answer is queued first, because save() asks the picker for its target.
        picker.answer({chosen});
        save(file, row.video);
        ASSERT_TRUE(testsupport::waitUntil([&] { return file.saved(); }));
        const auto &asked = picker.asked.constLast();
        EXPECT_EQ(asked.panel, ScriptedFilePicker::Panel::Save);
        EXPECT_EQ(asked.request.suggestedName, row.suggested);
        EXPECT_EQ(asked.request.nameFilters, QStringList{row.filter});
        if (row.video) {
            QFile copy(chosen);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            // The clip is copied byte for byte, while the picture is checked by format and size,
            // as it may be encoded anew.
            EXPECT_EQ(copy.readAll(), testsupport::testData(u"window/data/clip.mp4"_s));
        } else {
            EXPECT_TRUE(isPng(chosen));
            EXPECT_EQ(QImage(chosen).size(), QSize(90, 30));
        }
        // Nothing else is left beside it.
        EXPECT_EQ(QDir(home.file(u"chosen"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{row.suggested});
        // With the first copy gone, anything at that path afterwards would have been written by
        // the second, cancelled save.
        QFile::remove(chosen);

        // Saving again opens the panel again; cancelling it leaves "Saved" as it is.
        save(file, row.video);
        EXPECT_TRUE(file.saved());
        EXPECT_FALSE(QFile::exists(chosen));
    }
}

TEST_F(MediaFileTest, ACancelledPanelWritesNothing)
{
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "image");
        MediaFile file(picker);
        file.setName(video ? u"clip.mp4"_s : u"wide.png"_s);
        // No answer is queued here, and the picker then acts as a panel that was cancelled.
        save(file, video);
        EXPECT_FALSE(file.saved());
        EXPECT_TRUE(QDir(home.file(u"chosen"_s)).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // No panel at all for a name the media folder refuses.
    const qsizetype panels = picker.asked.size();
    MediaFile refused(picker);
    refused.setName(u"../outside.png"_s);
    refused.saveImage();
    EXPECT_EQ(picker.asked.size(), panels);
}

TEST_F(MediaFileTest, AFailedSaveKeepsTheOldFileAndTheLabel)
{
    const QString chosen = target(u"Vantry image.png"_s);
    QFile old(chosen);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // The lock comes after the old file is written and lasts for both rounds, so each new copy
    // fails in the chosen folder.
    testsupport::LockedFolder locked(home.file(u"chosen"_s));
    if (!locked.locked)
        GTEST_SKIP() << "this file system cannot lock a folder";

    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "image");
        // A new capture for each round keeps the count of one message from including the round
        // before.
        testsupport::LogCapture log;
        MediaFile file(picker);
        file.setName(video ? u"clip.mp4"_s : u"wide.png"_s);
        picker.answer({chosen});
        save(file, video);
        // A failed save leaves the saved flag false, just as it was before, so the log line is the
        // sign that the attempt has ended.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !log.matching(u"[MediaFile]"_s).isEmpty(); }));
        EXPECT_EQ(log.matching(u"[MediaFile] the copy was not saved: "_s).size(), 1);
        EXPECT_FALSE(file.saved());
        QFile kept(chosen);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "old");
    }
}

TEST(MediaFileWrite, ANonPictureIsNotWritten)
{
    testsupport::TempHome home;
    QFile text(home.file(u"notes.png"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The name ends in .png but the content is text, so the refusal has to come from reading the
    // file. The target must not be created either.
    text.write("not a picture");
    text.close();
    const auto problem = MediaFile::writePng(text.fileName(), home.file(u"out.png"_s));
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->startsWith(u"the picture could not be read"_s));
    EXPECT_FALSE(QFile::exists(home.file(u"out.png"_s)));
}
