/*
 * Builds and inspects a real directory tree on disk for tests. Each operation resolves its
 * relative path through path(), under the canonical root fixed at construction. Failed setup steps
 * such as folder() or link() are reported as gtest failures, while the query methods just return a
 * value.
 */
#include "FileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// m_top is computed from m_dir, so m_dir must be declared before it in the class.
FileTree::FileTree()
    : m_top(QFileInfo(m_dir.path()).canonicalFilePath())
{
    EXPECT_TRUE(m_dir.isValid());
}

QString FileTree::path(const QString &relative) const
{
    return relative.isEmpty() ? m_top : m_top + QLatin1Char('/') + relative;
}

void FileTree::folder(const QString &relative) const
{
    ASSERT_TRUE(QDir().mkpath(path(relative))) << relative.toStdString();
}

void FileTree::file(const QString &relative, const QByteArray &content) const
{
    QDir().mkpath(QFileInfo(path(relative)).path());
    QFile f(path(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << relative.toStdString();
    f.write(content);
}

// The target is stored verbatim, not resolved through path(): "a" in a link at "d/l" means "d/a".
// It need not exist.
void FileTree::link(const QString &relative, const QString &target) const
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0)
        << relative.toStdString();
}

void FileTree::move(const QString &from, const QString &to) const
{
    ASSERT_EQ(::rename(QFile::encodeName(path(from)).constData(), QFile::encodeName(path(to)).constData()), 0)
        << from.toStdString();
}

void FileTree::remove(const QString &relative) const
{
    const QFileInfo info(path(relative));
    // isDir() follows links, so without the second test a link to a folder would not be unlinked
    // as a link.
    if (info.isDir() && !info.isSymLink())
        QDir(path(relative)).removeRecursively();
    else
        QFile::remove(path(relative));
}

QByteArray FileTree::read(const QString &relative) const
{
    QFile f(path(relative));
    // A file that can't be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool FileTree::exists(const QString &relative) const
{
    struct stat info {};
    // lstat doesn't follow links, so a dangling link still exists here.
    return ::lstat(QFile::encodeName(path(relative)).constData(), &info) == 0;
}

QStringList FileTree::entries(const QString &relative) const
{
    // System makes broken links show up in the listing.
    return QDir(path(relative)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}
