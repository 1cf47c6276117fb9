/*
 * Checks when the Chromium sandbox is usable, when it is switched off, and whether pages written
 * by a model may run. The decisions depend on the system and on environment variables, so the
 * tests set those variables themselves and compare the answers. As the variables belong to the
 * whole process, the sandbox setting is saved before it is changed.
 */
#include "platform/ChromiumSandbox.h"

#include "code/ScopedEnv.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

namespace {
// Restores QTWEBENGINE_DISABLE_SANDBOX as it was.
class SandboxVariable
{
public:
    // The optional keeps an unset variable apart from one set to nothing, which qgetenv alone
    // would both return as empty.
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
    // A negative result means that the tool did not start or crashed, which says nothing about
    // namespaces. An exit code above 0 is a real no.
    ASSERT_GE(unshare, 0) << "unshare(1) is missing";
    EXPECT_EQ(ChromiumSandbox::canRun(), unshare == 0 && ::geteuid() != 0);
}

TEST(ChromiumSandbox, OffOnlyWhereItCannotRunAndNeverAgainstTheEnvironment)
{
    const SandboxVariable restore;
    qunsetenv(SandboxVariable::name);
    ChromiumSandbox::disableWhereItCannotRun();
    EXPECT_EQ(qEnvironmentVariableIsSet(SandboxVariable::name), !ChromiumSandbox::canRun());

    // An empty value is still a value chosen by the user, so the call has to leave it as it is.
    qputenv(SandboxVariable::name, "");
    ChromiumSandbox::disableWhereItCannotRun();
    EXPECT_EQ(qgetenv(SandboxVariable::name), QByteArray());
}

TEST(ChromiumSandbox, ModelWrittenPagesRunOnlyInsideTheSandboxOrWhenExplicitlyAllowed)
{
    const ScopedEnv disable(SandboxVariable::name, std::nullopt);
    const ScopedEnv flags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);
    const ScopedEnv allow("VANTRY_PAGES_WITHOUT_SANDBOX", std::nullopt);
    struct Row {
        const char *name;
        std::optional<QByteArray> disable, flags, allow;
        bool on, mayRun;
    };
    // The mere presence of the disabling variable turns the sandbox off, even when it is empty.
    // Permission is stricter: 1 allows pages without a sandbox, yes does not.
    const Row rows[] = {
        {"sandbox on", std::nullopt, QByteArray("--force-webrtc-ip-handling-policy=x"), std::nullopt, true, true},
        {"turned off", QByteArray("1"), std::nullopt, std::nullopt, false, false},
        {"turned off, empty", QByteArray(""), std::nullopt, std::nullopt, false, false},
        {"no-sandbox flag", std::nullopt, QByteArray("--a --no-sandbox"), std::nullopt, false, false},
        {"off, allowed", QByteArray("1"), std::nullopt, QByteArray("1"), false, true},
        {"off, not quite allowed", QByteArray("1"), std::nullopt, QByteArray("yes"), false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All three variables are set for each row, so nothing carries over from the row before.
        disable.set(row.disable);
        flags.set(row.flags);
        allow.set(row.allow);
        EXPECT_EQ(ChromiumSandbox::isOn(), row.on);
        EXPECT_EQ(ChromiumSandbox::pagesMayRun(), row.mayRun);
    }
}
} // namespace
