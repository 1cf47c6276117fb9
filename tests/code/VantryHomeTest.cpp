/*
 * Checks how the CLI's home folder is derived from an environment variable, and that either of two
 * other variables makes the process count as sandboxed. Both tests first bring the variables into
 * a known state and then change them step by step with set().
 */
#include "ScopedEnv.h"
#include "code/VantryHome.h"
#include "platform/HomeFolder.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {
TEST(VantryHome, CliHomeFromTheEnvironmentOrTheAccountsHome)
{
    const ScopedEnv variable("VANTRY_HOME", std::nullopt);
    const QString home = HomeFolder::real();
    // A leading tilde is simply replaced by the home path: "~cli" becomes the home path with "cli"
    // attached and no slash between. Relative paths stay relative.
    const struct {
        const char *name;
        std::optional<QByteArray> variable;
        QString expected;
    } rows[] = {
        {"unset", std::nullopt, home + u"/.vantry"_s},
        {"empty", QByteArray(""), home + u"/.vantry"_s},
        {"tilde", QByteArray("~"), home},
        {"under tilde", QByteArray("~/cli/home"), home + u"/cli/home"_s},
        {"tilde then a name", QByteArray("~cli"), home + u"cli"_s},
        {"relative", QByteArray("cli/home"), u"cli/home"_s},
        {"absolute", QByteArray("/opt/vantry-cli"), u"/opt/vantry-cli"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        variable.set(row.variable);
        EXPECT_EQ(VantryHome::cliHome(), row.expected);
    }
}

TEST(VantryHome, ConfinedOnlyInsideFlatpakOrSnap)
{
    // Inside Flatpak this file exists whatever the variables say, so the unconfined case could not
    // be shown there.
    if (QFileInfo::exists(u"/.flatpak-info"_s))
        GTEST_SKIP() << "running inside Flatpak";
    const ScopedEnv snap("SNAP", std::nullopt);
    const ScopedEnv flatpak("FLATPAK_ID", std::nullopt);
    const ScopedEnv macSandbox("APP_SANDBOX_CONTAINER_ID", QByteArray(""));
    EXPECT_FALSE(VantryHome::isSandboxed());
    snap.set(QByteArray("/snap/vantry/1"));
    EXPECT_TRUE(VantryHome::isSandboxed());
    // SNAP is cleared first, so the next result comes from FLATPAK_ID alone.
    snap.set(std::nullopt);
    flatpak.set(QByteArray("app.vantry.Vantry"));
    EXPECT_TRUE(VantryHome::isSandboxed());
}
} // namespace
