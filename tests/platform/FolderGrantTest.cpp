/*
 * Checks that a grant made for a folder resolves back to that same folder and not to whatever
 * later sits at its path. Each test builds real folders and links in a temporary directory, turns
 * a path into grant bytes with make, changes the file system in some cases, and then asks resolve.
 * A grant reached by a new route still resolves but is marked stale.
 */
#include "platform/FolderGrant.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
class FolderGrantTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return top + u'/' + relative; }
    void link(const QString &relative, const QString &target) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }

    QTemporaryDir dir;
    // Canonical, because resolved paths are compared as text and the temporary folder may itself
    // lie behind a link. It is initialised from dir, so it must stay declared after it.
    QString top = QFileInfo(dir.path()).canonicalFilePath();
};

TEST_F(FolderGrantTest, ResolvesBackToTheSameFolder)
{
    ASSERT_TRUE(QDir().mkpath(path(u"proj"_s)));
    link(u"proj-link"_s, path(u"proj"_s));
    // A plain path, a link and a path with ".." and a trailing slash all have to come back as the
    // one canonical path.
    for (const QString &chosen : {path(u"proj"_s), path(u"proj-link"_s), path(u"proj/../proj/"_s)}) {
        SCOPED_TRACE(chosen.toStdString());
        const auto grant = FolderGrant::make(chosen);
        ASSERT_TRUE(grant);
        const auto resolved = FolderGrant::resolve(*grant);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->path, path(u"proj"_s));
        EXPECT_FALSE(resolved->stale);
    }
}

TEST_F(FolderGrantTest, OnlyFoldersCanBeGranted)
{
    QFile file(path(u"file.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    link(u"dangling"_s, path(u"nowhere"_s));
    EXPECT_FALSE(FolderGrant::make(path(u"file.txt"_s)));
    EXPECT_FALSE(FolderGrant::make(path(u"missing"_s)));
    EXPECT_FALSE(FolderGrant::make(path(u"dangling"_s)));
    EXPECT_FALSE(FolderGrant::make(QString()));
    // The system would read only up to the NUL and grant the folder before it.
    ASSERT_TRUE(QDir().mkpath(path(u"proj"_s)));
    EXPECT_FALSE(FolderGrant::make(path(u"proj"_s) + QChar(0) + u"/../../"_s));
}

TEST_F(FolderGrantTest, AReplacedFolderNoLongerResolves)
{
    ASSERT_TRUE(QDir().mkpath(path(u"proj"_s)));
    ASSERT_TRUE(QDir().mkpath(path(u"other"_s)));
    const QByteArray grant = *FolderGrant::make(path(u"proj"_s));

    // Made again under the same name: often the same inode number, never the same folder.
    ASSERT_TRUE(QDir(path(u"proj"_s)).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(path(u"proj"_s)));
    EXPECT_FALSE(FolderGrant::resolve(grant));

    const QByteArray second = *FolderGrant::make(path(u"proj"_s));
    ASSERT_TRUE(QDir().rename(path(u"proj"_s), path(u"moved"_s)));
    // The original folder still exists as "moved", but its old path now leads to "other". The
    // grant neither follows the folder nor accepts the substitute.
    link(u"proj"_s, path(u"other"_s));
    EXPECT_FALSE(FolderGrant::resolve(second));
}

TEST_F(FolderGrantTest, AFolderMovedBehindALinkResolvesAsStale)
{
    ASSERT_TRUE(QDir().mkpath(path(u"a/proj"_s)));
    const QByteArray grant = *FolderGrant::make(path(u"a/proj"_s));
    ASSERT_TRUE(QDir().rename(path(u"a"_s), path(u"b"_s)));
    // a/proj still reaches the granted folder, now through the link a -> b. The folder is the same
    // but its canonical path is b/proj, hence a result with stale set.
    link(u"a"_s, path(u"b"_s));
    const auto resolved = FolderGrant::resolve(grant);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, path(u"b/proj"_s));
    EXPECT_TRUE(resolved->stale);
}

TEST_F(FolderGrantTest, DataThatIsNoGrantResolvesToNothing)
{
    ASSERT_TRUE(QDir().mkpath(path(u"proj"_s)));
    const QByteArray real = *FolderGrant::make(path(u"proj"_s));
    // The row built from the real grant puts a 9 before its inode, so 1234 would become 91234
    // while path and device stay valid. The replacement relies on the grant's JSON having no space
    // after the colon; otherwise the row would remain a valid grant and the test would fail.
    const QByteArray rows[] = {
        "",
        "not json",
        "[]",
        R"({"path": "/tmp"})",
        R"({"path": "relative", "device": "1", "inode": "2"})",
        R"({"path": 5, "device": "1", "inode": "2"})",
        QByteArray(real).replace("\"inode\":\"", "\"inode\":\"9"),
        path(u"proj"_s).toUtf8(),
    };
    for (const QByteArray &row : rows) {
        SCOPED_TRACE(row.toStdString());
        EXPECT_FALSE(FolderGrant::resolve(row));
    }
}
} // namespace
