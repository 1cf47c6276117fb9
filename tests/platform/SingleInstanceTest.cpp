#include "platform/SingleInstance.h"

#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Leaves a socket file behind with nobody listening, as a killed instance does.
bool leaveStaleSocket(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0
        && ::listen(fd, 1) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}
} // namespace

TEST(SingleInstance, EachConfigurationFolderHasItsOwnSocket)
{
    QString first, second;
    {
        testsupport::TempHome home;
        first = SingleInstance::defaultSocketPath();
        EXPECT_EQ(SingleInstance::defaultSocketPath(), first);
    }
    {
        testsupport::TempHome home;
        second = SingleInstance::defaultSocketPath();
    }
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(u"vantry-desktop-%1-"_s.arg(::getuid())));
    // In the session's private runtime folder.
    EXPECT_EQ(QFileInfo(first).absolutePath(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

TEST(SingleInstance, TheFirstStartListensAndTakesOverAStaleSocket)
{
    testsupport::TempHome home;
    const QString path = SingleInstance::defaultSocketPath();
    ASSERT_TRUE(leaveStaleSocket(path));

    SingleInstance instance(path);
    EXPECT_FALSE(instance.forward({QUrl(u"vantry://connected?app=x"_s)}, "token"));
    ASSERT_TRUE(instance.listen());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
}
