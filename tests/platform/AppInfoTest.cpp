/*
 * Checks that values set in the environment win over those built into the application, and that
 * its folders are created under the user's home. The tests change variables of the whole process,
 * so each one removes what it set before it ends.
 */
#include "platform/AppInfo.h"
#include "platform/AppPaths.h"

#include "support/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(AppInfo, EnvironmentOverridesTheBuiltInValue)
{
    const QString builtIn = AppInfo::proxyBaseUrl();
    qputenv("PROXY_BASE_URL", "https://example.test/v1");
    EXPECT_EQ(AppInfo::proxyBaseUrl(), QStringLiteral("https://example.test/v1"));
    // An empty variable counts as not set and gives the built-in address back.
    qputenv("PROXY_BASE_URL", "");
    EXPECT_EQ(AppInfo::proxyBaseUrl(), builtIn);
    qunsetenv("PROXY_BASE_URL");
    EXPECT_EQ(AppInfo::proxyBaseUrl(), builtIn);
    EXPECT_FALSE(AppInfo::bundleIdentifier().isEmpty());
}

TEST(AppPaths, FoldersLiveInTheTemporaryHomeAndAreCreated)
{
    // The temporary home has to exist before the paths are asked for, as asking creates the
    // folders.
    testsupport::TempHome home;
    for (const QString &path : {AppPaths::applicationSupport(), AppPaths::config(), AppPaths::cache()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(path.startsWith(home.path()));
        EXPECT_TRUE(path.endsWith(QStringLiteral("/Vantry")));
        EXPECT_TRUE(QDir(path).exists());
    }
}

TEST(AppInfo, BuildNumberComesFromTheBuildOrTheEnvironment)
{
    const QString builtIn = AppInfo::buildNumber();
    qputenv("CFBundleVersion", "4711");
    EXPECT_EQ(AppInfo::buildNumber(), QStringLiteral("4711"));
    EXPECT_EQ(AppInfo::optionalValue(u"CFBundleVersion"), QStringLiteral("4711"));
    qunsetenv("CFBundleVersion");
    EXPECT_EQ(AppInfo::buildNumber(), builtIn);
}
