/*
 * Exercises the folder that holds image files: where it lies, which names may be read or deleted,
 * and what becomes of an attached photo on its way in. Attachments enter through a QImageReader,
 * and saveAttachment returns the plain file name that read, filePath and deleteFile then accept.
 * Each test makes its temporary home before it asks for the folder, which lies under the
 * application data location.
 */
#include "store/GeneratedImageStore.h"

#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// A failed ASSERT_TRUE leaves only this helper: the test is marked as failed, but its caller runs
// on.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

TEST(GeneratedImageStore, FolderIsImagesUnderApplicationSupportAndIsCreated)
{
    testsupport::TempHome home;
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const auto folder = GeneratedImageStore::folder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, support + u"/images"_s);
    EXPECT_TRUE(QDir(*folder).exists());

    // Removed behind its back, it is made again on the next read.
    ASSERT_TRUE(QDir(*folder).removeRecursively());
    EXPECT_EQ(GeneratedImageStore::folder(), folder);
    EXPECT_TRUE(QDir(*folder).exists());
}

TEST(GeneratedImageStore, ReadsAndDeletesOnlyPlainNamesInsideTheFolder)
{
    testsupport::TempHome home;
    const QString folder = *GeneratedImageStore::folder();
    write(folder + u"/pic.png"_s, "png");
    write(folder + u"/../neighbour.png"_s, "outside");
    QDir(folder).mkdir(u"sub"_s);
    write(folder + u"/sub/inner.png"_s, "inner");

    EXPECT_EQ(GeneratedImageStore::read(u"pic.png"_s), QByteArray("png"));
    EXPECT_EQ(GeneratedImageStore::read(u"missing.png"_s), std::nullopt);

    // A path to the parent, one into a subfolder, an absolute path, a bare ".." and an empty name
    // are all refused, even where a real file lies at the end of the path. deleteFile returns
    // nothing, so its refusal shows only in the three files that still exist after the loop.
    for (const QString &name : {u"../neighbour.png"_s, u"sub/inner.png"_s, folder + u"/pic.png"_s, u".."_s, QString()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(GeneratedImageStore::filePath(name), std::nullopt);
        EXPECT_EQ(GeneratedImageStore::read(name), std::nullopt);
        GeneratedImageStore::deleteFile(name);
    }
    EXPECT_TRUE(QFile::exists(folder + u"/pic.png"_s));
    EXPECT_TRUE(QFile::exists(folder + u"/../neighbour.png"_s));
    EXPECT_TRUE(QFile::exists(folder + u"/sub/inner.png"_s));

    GeneratedImageStore::deleteFile(u"pic.png"_s);
    EXPECT_FALSE(QFile::exists(folder + u"/pic.png"_s));
    GeneratedImageStore::deleteFile(u"pic.png"_s); // already gone: nothing happens
}

namespace {

// A JPEG of the picture with an orientation tag and a comment put in right after its start.
QByteArray taggedJpeg(const QImage &picture, quint16 orientation, const QByteArray &comment)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 95);
    // APP1 "Exif" with a big-endian TIFF block holding one entry: orientation (0x0112), short.
    QByteArray exif("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
    // The value sits in a field of four bytes, high byte first and then padding, so orientation 6
    // is written as 00 06 00 00. The four zero bytes that follow say that no further directory
    // comes.
    exif.append(char(orientation >> 8)).append(char(orientation & 0xff)).append(QByteArray(2, '\0'));
    exif.append(QByteArray(4, '\0'));
    const auto segment = [](char marker, const QByteArray &data) {
        // A JPEG segment's length counts its own two bytes but not the marker. The Exif block has
        // 24 + 2 + 2 + 4 = 32 bytes, so 34 is written, as 00 22.
        const int length = int(data.size()) + 2;
        return QByteArray("\xFF", 1) + marker + char(length >> 8) + char(length & 0xff) + data;
    };
    // The first two bytes mark the start of the image and must stay in front, so the new segments
    // go between them and the rest.
    return jpeg.left(2) + segment('\xE1', exif) + segment('\xFE', comment) + jpeg.mid(2);
}

// Two frames of one pixel, red then blue.
QByteArray twoFrameGif()
{
    // The lengths are given because the data holds zero bytes, at which a plain C string would
    // end.
    const QByteArray frame("\x21\xF9\x04\x00\x0A\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 18);
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\xFF", 19) + frame
        + QByteArray("\x02\x02\x44\x01\x00", 5) + frame + QByteArray("\x02\x02\x4C\x01\x00", 5) + "\x3B";
}

std::optional<QString> saveFrom(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return GeneratedImageStore::saveAttachment(reader);
}

} // namespace

TEST(GeneratedImageStore, AttachedPhotosKeepOnlyTheirPixelsUprightAndReduced)
{
    testsupport::TempHome home;
    // Left half red, right half blue, stored sideways: shown turned a quarter clockwise.
    QImage sideways(80, 60, QImage::Format_RGB32);
    sideways.fill(Qt::blue);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x)
            sideways.setPixelColor(x, y, Qt::red);
    // Orientation 6 means a quarter turn clockwise: the left half comes out on top and 80 by 60
    // becomes 60 by 80.
    const auto upright = saveFrom(taggedJpeg(sideways, 6, "taken at the secret place"));
    ASSERT_TRUE(upright);
    ASSERT_TRUE(upright->endsWith(u".jpg"_s));
    const QByteArray stored = *GeneratedImageStore::read(*upright);
    EXPECT_FALSE(stored.contains("secret place"));
    EXPECT_FALSE(stored.contains("Exif"));
    QBuffer buffer;
    buffer.setData(stored);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // With automatic turning off, the pixels are read as they were stored, so size and colours are
    // right only if saving itself turned them.
    reader.setAutoTransform(false);
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
    const QImage image = reader.read();
    EXPECT_TRUE(image.textKeys().isEmpty());
    ASSERT_EQ(image.size(), QSize(60, 80));
    // Both sample points lie 30 rows from the border between the colours, and the loose limits
    // allow for JPEG loss.
    EXPECT_GT(image.pixelColor(30, 10).red(), 200);  // the red half on top
    EXPECT_GT(image.pixelColor(30, 70).blue(), 200); // the blue half below

    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    QByteArray png;
    {
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        large.save(&out, "PNG");
    }
    const auto reduced = saveFrom(png);
    ASSERT_TRUE(reduced);
    // The longer side comes down to 1568 and the other keeps the ratio: 3000 * 1568 / 4000 = 1176.
    EXPECT_EQ(QImage(*GeneratedImageStore::filePath(*reduced)).size(), QSize(1568, 1176));

    const auto animated = saveFrom(twoFrameGif());
    ASSERT_TRUE(animated);
    const QColor first = QImage(*GeneratedImageStore::filePath(*animated)).pixelColor(0, 0);
    // Red is the colour of the first frame; the second would have given blue.
    EXPECT_GT(first.red(), 200);
    EXPECT_LT(first.blue(), 60);

    // Counted before the failing call, so that a partly written file left behind would show as a
    // difference.
    const qsizetype files = QDir(*GeneratedImageStore::folder()).entryList(QDir::Files).size();
    EXPECT_EQ(saveFrom("not a picture"), std::nullopt);
    EXPECT_EQ(QDir(*GeneratedImageStore::folder()).entryList(QDir::Files).size(), files);
}
