#include "store/GeneratedImageStore.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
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
