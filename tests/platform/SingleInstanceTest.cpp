#include "platform/SingleInstance.h"

#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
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
// A socket that accepts into its queue but is never read: an instance that is stopped or hung.
// Closes its descriptor when it goes.
struct BusySocket {
    int fd = -1;
    explicit BusySocket(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~BusySocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    BusySocket(const BusySocket &) = delete;
    BusySocket &operator=(const BusySocket &) = delete;
};

ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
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
    EXPECT_EQ(instance.forward({QUrl(u"vantry://connected?app=x"_s)}, "token"), SingleInstance::Handover::NobodyListens);
    ASSERT_TRUE(instance.listen());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
}

TEST(SingleInstance, WithoutASocketTheStartIsTheInstance)
{
    testsupport::TempHome home;
    SingleInstance instance;
    EXPECT_EQ(instance.forward({}, {}), SingleInstance::Handover::NobodyListens);
    ASSERT_TRUE(instance.listen());

    // A later start reaches it and hands over its URLs.
    QList<QUrl> received;
    QObject::connect(&instance, &SingleInstance::messageReceived, [&](const QList<QUrl> &urls, const QByteArray &) {
        received = urls;
    });
    SingleInstance second;
    // forward() blocks while the first answers from this thread's event loop: run it beside.
    SingleInstance::Handover outcome = SingleInstance::Handover::Busy;
    std::thread starting([&] { outcome = second.forward({QUrl(u"vantry://elsewhere/x"_s)}, {}); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !received.isEmpty(); }));
    starting.join();
    EXPECT_EQ(outcome, SingleInstance::Handover::Delivered);
    EXPECT_EQ(received, QList<QUrl>{QUrl(u"vantry://elsewhere/x"_s)});
}

TEST(SingleInstance, ABusyInstanceKeepsItsSocket)
{
    testsupport::TempHome home;
    const QString path = SingleInstance::defaultSocketPath();
    const BusySocket busy(path);
    ASSERT_GE(busy.fd, 0);
    const ino_t before = inodeOf(path);

    SingleInstance instance(path);
    EXPECT_EQ(instance.forward({QUrl(u"vantry://elsewhere/x"_s)}, "token"), SingleInstance::Handover::Busy);
    // Even told to listen, a start never replaces a socket someone accepts on.
    EXPECT_FALSE(instance.listen());
    EXPECT_EQ(inodeOf(path), before);
    // The busy one still has the start's connections waiting for it.
    const int waiting = ::accept(busy.fd, nullptr, nullptr);
    EXPECT_GE(waiting, 0);
    if (waiting >= 0)
        ::close(waiting);
}
