#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Tests that mount file systems run in a mount namespace of their own, so that nothing they mount
// is seen outside them or outlives them: the test starts this executable again, for itself alone,
// under unshare(1), and the copy in the namespace does the work.
namespace privatemounts {

inline constexpr char insideVariable[] = "VANTRY_TEST_PRIVATE_MOUNTS";

// Whether this process is the copy that runs in its own mount namespace.
[[nodiscard]] inline bool inside()
{
    return qEnvironmentVariableIsSet(insideVariable);
}

// Runs the current test again in a private mount namespace and reports its outcome as this test's.
// Skips when the system gives this user no mount namespace.
inline void runCurrentTestInside()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare(1) is not installed";
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    QStringList arguments{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
    // Another user may mount only inside a user namespace of its own, as its root.
    if (::geteuid() != 0)
        arguments.prepend(QStringLiteral("--map-root-user"));
    arguments << QCoreApplication::applicationFilePath() << filter;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(insideVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(unshare, arguments);
    ASSERT_TRUE(child.waitForFinished(-1));
    const QByteArray output = child.readAll();
    if (output.startsWith("unshare:"))
        GTEST_SKIP() << "no private mount namespace here: " << output.trimmed().constData();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

// Bind mounts made for one test, taken away again when it ends so that its temporary files can go.
class Binds final
{
public:
    Binds() = default;
    Binds(const Binds &) = delete;
    Binds &operator=(const Binds &) = delete;
    ~Binds()
    {
        for (auto it = m_targets.crbegin(); it != m_targets.crend(); ++it)
            ::umount2(it->constData(), MNT_DETACH);
    }

    // Shows the folder or file `source` at `target` as well (both absolute, `target` existing).
    void add(const QString &source, const QString &target)
    {
        const QByteArray at = QFile::encodeName(target);
        ASSERT_EQ(::mount(QFile::encodeName(source).constData(), at.constData(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        m_targets.append(at);
    }

private:
    QList<QByteArray> m_targets;
};

} // namespace privatemounts
