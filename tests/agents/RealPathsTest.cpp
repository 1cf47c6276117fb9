/*
 * Checks how RealPaths tidies, follows and compares paths. standardized() works on the text alone,
 * location() and resolved() follow links in a temporary tree, and isWithin() tells whether one
 * path lies in another. location() gives nullopt for a path it cannot settle, where resolved()
 * still gives a path.
 */
#include "FileTree.h"

#include "agents/RealPaths.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
TEST(RealPaths, StandardizedRemovesDotsLexically)
{
    // A ".." at the root is dropped, but one that climbs out of a relative path stays: in
    // "a/../.." the first cancels "a" and the second remains.
    const struct {
        const char *path;
        const char *expected;
    } rows[] = {
        {"/a/b/../c/./d", "/a/c/d"},
        {"//a///b//", "/a/b"},
        {"/..", "/"},
        {"/../../x", "/x"},
        {"/", "/"},
        {"a/../..", ".."},
        {"../a/./b", "../a/b"},
        {"", "."},
        {"./", "."},
        {"a/.../b", "a/.../b"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(RealPaths::standardized(QString::fromUtf8(row.path)), QString::fromUtf8(row.expected));
    }
}

TEST(RealPaths, LocationsThroughMissingNamesAndLinks)
{
    FileTree t;
    t.file(u"dir/file.txt"_s, "x");
    t.link(u"dir/to-file"_s, u"file.txt"_s);
    t.link(u"dangling"_s, t.path(u"nowhere"_s));
    t.link(u"loop"_s, u"loop"_s);

    EXPECT_EQ(RealPaths::location(t.path(u"dir/to-file"_s)), t.path(u"dir/file.txt"_s));
    EXPECT_EQ(RealPaths::location(t.path(u"dir/new/deeper.txt"_s)), t.path(u"dir/new/deeper.txt"_s));
    // The ".." is accepted after a link to a file, where the system itself would refuse to step
    // back up.
    EXPECT_EQ(RealPaths::location(t.path(u"dir/to-file/../file.txt"_s)), t.path(u"dir/file.txt"_s));
    EXPECT_EQ(RealPaths::location(t.path(u"dangling"_s)), std::nullopt);
    EXPECT_EQ(RealPaths::location(t.path(u"dangling/below"_s)), std::nullopt);
    EXPECT_EQ(RealPaths::location(t.path(u"loop"_s)), std::nullopt);
    EXPECT_EQ(RealPaths::location(u"relative/path"_s), std::nullopt);
    // A system call would stop at the null character and find the existing file.
    EXPECT_EQ(RealPaths::location(t.path(u"dir/file.txt"_s) + QChar(0)), std::nullopt);

    // resolved() never fails: a dangling link is a missing name, and the walk may end at the top.
    EXPECT_EQ(RealPaths::resolved(t.path(u"dangling/below"_s)), t.path(u"dangling/below"_s));
    EXPECT_EQ(RealPaths::resolved(t.path(u"dir/to-file"_s)), t.path(u"dir/file.txt"_s));
    EXPECT_EQ(RealPaths::resolved(u"/no-such-top-vantry/x/../y"_s), u"/no-such-top-vantry/y"_s);
}

TEST(RealPaths, WithinNeedsAWholeComponent)
{
    EXPECT_TRUE(RealPaths::isWithin(u"/a/proj"_s, u"/a/proj"_s));
    EXPECT_TRUE(RealPaths::isWithin(u"/a/proj/x"_s, u"/a/proj"_s));
    // As plain text "/a/proj" is a prefix of this path too, but the component goes on after it.
    EXPECT_FALSE(RealPaths::isWithin(u"/a/project2/x"_s, u"/a/proj"_s));
    EXPECT_FALSE(RealPaths::isWithin(u"/a/Proj/x"_s, u"/a/proj"_s));
    EXPECT_FALSE(RealPaths::isWithin(u"/a"_s, u"/a/proj"_s));
}
} // namespace
