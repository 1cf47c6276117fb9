#include "platform/ChromiumSandbox.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

namespace {
// Restores QTWEBENGINE_DISABLE_SANDBOX as it was.
class SandboxVariable
{
public:
    SandboxVariable()
        : m_saved(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
    }
    ~SandboxVariable()
    {
        if (m_saved)
            qputenv(name, *m_saved);
        else
            qunsetenv(name);
    }

    static constexpr const char *name = "QTWEBENGINE_DISABLE_SANDBOX";

private:
    std::optional<QByteArray> m_saved;
};

TEST(ChromiumSandbox, CanRunOnlyWithUserNamespacesAndNotAsRoot)
{
    // The system's own tool answers whether a user namespace can be made here.
    const int unshare = QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("true")});
    ASSERT_GE(unshare, 0) << "unshare(1) is missing";
    EXPECT_EQ(ChromiumSandbox::canRun(), unshare == 0 && ::geteuid() != 0);
}

TEST(ChromiumSandbox, OffOnlyWhereItCannotRunAndNeverAgainstTheEnvironment)
{
    const SandboxVariable restore;
    qunsetenv(SandboxVariable::name);
    ChromiumSandbox::disableWhereItCannotRun();
    EXPECT_EQ(qEnvironmentVariableIsSet(SandboxVariable::name), !ChromiumSandbox::canRun());

    qputenv(SandboxVariable::name, "");
    ChromiumSandbox::disableWhereItCannotRun();
    EXPECT_EQ(qgetenv(SandboxVariable::name), QByteArray());
}
} // namespace
