/*
 * Checks the two steps that turn a foreign name into a path: safeFileName judges the text alone,
 * and fileInside also looks at what the name leads to on disk. The second test therefore builds
 * real folders, files and links before it asks.
 */
#include "core/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SafeFile, AcceptsOnlyOnePlainName)
{
    struct Row {
        QString name;
        bool safe;
    };
    // Dots are refused only where the whole name is one or two of them, so "..." and "a b..c"
    // pass. A backslash counts as a separator here too, and a null character inside the name is
    // refused.
    const Row rows[] = {
        {QStringLiteral("photo.jpg"), true},
        {QStringLiteral(".hidden"), true},
        {QStringLiteral("a b..c"), true},
        {QStringLiteral("..."), true},
        {QStringLiteral(".."), false},
        {QStringLiteral("."), false},
        {QString(), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(safeFileName(row.name).has_value(), row.safe);
    }
}

TEST(SafeFile, FileInsideStaysInsideTheFolder)
{
    QTemporaryDir outside;
    QTemporaryDir base;
    // The folder sits one level below the temporary one, so that a missing sibling can be asked
    // for at the end.
    const QString folder = base.filePath(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile secret(outside.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    QFile inner(folder + QStringLiteral("/real.jpg"));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    // Four links: to a file outside, to a file inside, to a target that is never created, and to a
    // directory outside.
    ASSERT_TRUE(QFile::link(secret.fileName(), folder + QStringLiteral("/out.jpg")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real.jpg"), folder + QStringLiteral("/in.jpg")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/gone"), folder + QStringLiteral("/dangling.jpg")));
    ASSERT_TRUE(QFile::link(outside.path(), folder + QStringLiteral("/dir")));

    // The temporary path may itself run through links, so the expected paths start from the
    // resolved folder.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    struct Row {
        QString name;
        std::optional<QString> expected;
    };
    // A name that does not exist yet is accepted, but a link whose target is missing is not, even
    // though that target would lie inside. For in.jpg the answer keeps the link's own name instead
    // of real.jpg.
    const Row rows[] = {
        {QStringLiteral("real.jpg"), canonical + QStringLiteral("/real.jpg")},
        {QStringLiteral("new.jpg"), canonical + QStringLiteral("/new.jpg")},
        {QStringLiteral("in.jpg"), canonical + QStringLiteral("/in.jpg")},
        {QStringLiteral("out.jpg"), std::nullopt},
        {QStringLiteral("dangling.jpg"), std::nullopt},
        {QStringLiteral("dir"), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("../x"), std::nullopt},
        {QStringLiteral("a/b"), std::nullopt},
        {QStringLiteral("/etc/passwd"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral("x") + QChar(0), std::nullopt},
        {QStringLiteral("dir/secret.txt"), std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(fileInside(folder, row.name), row.expected);
    }
    // A plain name does not help when the folder itself is missing.
    EXPECT_EQ(fileInside(base.filePath(QStringLiteral("missing")), QStringLiteral("a")), std::nullopt);
}
