/*
 * Checks that home folders come from the system's account database, for the current user and by
 * name, and that unknown, empty or malformed names give no value.
 */
#include "platform/HomeFolder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
TEST(HomeFolder, ComesFromTheAccountNotTheEnvironment)
{
    const passwd *entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const QString account = QString::fromLocal8Bit(entry->pw_dir);
    // The test process runs with HOME pointed at a temporary folder.
    ASSERT_NE(qEnvironmentVariable("HOME"), account);
    EXPECT_EQ(HomeFolder::real(), account);
    EXPECT_EQ(HomeFolder::ofUser(QString::fromLocal8Bit(entry->pw_name)), account);
}

TEST(HomeFolder, UnknownAccountsHaveNone)
{
    EXPECT_EQ(HomeFolder::ofUser(u"no-such-user-vantry"_s), std::nullopt);
    EXPECT_EQ(HomeFolder::ofUser(QString()), std::nullopt);
    // The literal keeps its embedded NUL, so the name is six characters long and must not be cut
    // down to "root".
    EXPECT_EQ(HomeFolder::ofUser(u"root\0x"_s), std::nullopt);
}
} // namespace
