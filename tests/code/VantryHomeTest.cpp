#include "code/VantryHome.h"
#include "platform/HomeFolder.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {
TEST(VantryHome, CliHomeFromTheEnvironmentOrTheAccountsHome)
{
    const std::optional<QByteArray> saved =
        qEnvironmentVariableIsSet("VANTRY_HOME") ? std::optional(qgetenv("VANTRY_HOME")) : std::nullopt;
    const QString home = HomeFolder::real();
    const struct {
        const char *name;
        std::optional<QByteArray> variable;
        QString expected;
    } rows[] = {
        {"unset", std::nullopt, home + u"/.vantry"_s},
        {"empty", QByteArray(""), home + u"/.vantry"_s},
        {"tilde", QByteArray("~"), home},
        {"under tilde", QByteArray("~/cli/home"), home + u"/cli/home"_s},
        {"absolute", QByteArray("/opt/vantry-cli"), u"/opt/vantry-cli"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.variable)
            qputenv("VANTRY_HOME", *row.variable);
        else
            qunsetenv("VANTRY_HOME");
        EXPECT_EQ(VantryHome::cliHome(), row.expected);
    }
    if (saved)
        qputenv("VANTRY_HOME", *saved);
    else
        qunsetenv("VANTRY_HOME");
}
} // namespace
