#include "account/GoogleOAuth.h"

#include "account/SignInFixture.h"
#include "platform/SingleInstance.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

// These start the real application executable beside the test.
namespace {
std::unique_ptr<QProcess> startDesktop(const QStringList &arguments, const QByteArray &activationToken = {},
                                       QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    if (!activationToken.isEmpty())
        environment.insert(u"XDG_ACTIVATION_TOKEN"_s, QString::fromUtf8(activationToken));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(channels);
    process->start(QStringLiteral(VANTRY_DESKTOP_PATH), arguments);
    return process;
}

bool ended(const QProcess &process)
{
    return process.state() == QProcess::NotRunning;
}

void stop(QProcess &process)
{
    process.kill();
    waitUntil([&] { return ended(process); });
}

using SecondStartTest = SignInFixture;
} // namespace

TEST_F(SecondStartTest, ASecondStartHandsItsReturnToTheRunningSignIn)
{
    testsupport::TempHome home;
    SingleInstance instance;
    ASSERT_EQ(instance.forward({}, {}), SingleInstance::Handover::NobodyListens);
    ASSERT_TRUE(instance.listen());
    auto auth = makeAuth(std::nullopt);
    QByteArray receivedToken;
    QObject::connect(&instance, &SingleInstance::messageReceived, auth.get(),
                     [&](const QList<QUrl> &urls, const QByteArray &token) {
                         receivedToken = token;
                         for (const QUrl &url : urls)
                             auth->handleReturn(url);
                     });

    auto running = auth->signIn();
    ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }));
    server.on("POST", u"/token"_s,
              testsupport::ScriptedReply::json(
                  200, QJsonObject{{u"access_token"_s, u"a"_s},
                                   {u"id_token"_s, signintest::jwt(signintest::googleClaims(u"user-1"_s, pageItem(u"nonce"_s)))}}));
    // The browser starts the application for the return; it goes to the running one.
    const QUrl back = callback(u"state="_s + pageItem(u"state"_s) + u"&code=c"_s);
    const auto second = startDesktop({back.toString(QUrl::FullyEncoded)}, "activation-1");
    ASSERT_TRUE(waitUntil([&] { return ended(*second); }, std::chrono::seconds(60)));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(receivedToken, QByteArray("activation-1"));
    const auto result = testsupport::awaitTask(std::move(running));
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    EXPECT_EQ(auth->session()->userID, u"user-1"_s);
}

TEST(SecondStart, AfterTheInstanceIsKilledTheNextStartTakesItsPlace)
{
    testsupport::TempHome home;
    const QString path = SingleInstance::defaultSocketPath();
    const auto first = startDesktop({});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path) || ended(*first); }, std::chrono::seconds(60)));
    ASSERT_FALSE(ended(*first));
    stop(*first); // SIGKILL: the socket file stays behind
    ASSERT_TRUE(QFileInfo::exists(path));

    SingleInstance next;
    EXPECT_EQ(next.forward({}, {}), SingleInstance::Handover::NobodyListens);
    EXPECT_TRUE(next.listen());
}

TEST(SecondStart, TwoStartsAtOnceLeaveOneInstance)
{
    testsupport::TempHome home;
    const auto one = startDesktop({});
    const auto two = startDesktop({});
    ASSERT_TRUE(waitUntil([&] { return ended(*one) || ended(*two); }, std::chrono::seconds(60)));
    QProcess &forwarded = ended(*one) ? *one : *two;
    QProcess &running = ended(*one) ? *two : *one;
    EXPECT_EQ(forwarded.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(forwarded.exitCode(), 0);
    EXPECT_FALSE(ended(running));
    stop(running);
}

TEST(SecondStart, AStoppedInstanceKeepsItsSocketAndLaterReturnsStillReachIt)
{
    testsupport::TempHome home;
    const QString path = SingleInstance::defaultSocketPath();
    const auto first = startDesktop({}, {}, QProcess::SeparateChannels);
    QByteArray firstLog;
    QObject::connect(first.get(), &QProcess::readyReadStandardError, first.get(),
                     [&] { firstLog += first->readAllStandardError(); });
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path) || ended(*first); }, std::chrono::seconds(60)));
    ASSERT_FALSE(ended(*first));
    auto inode = [&] {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t socket = inode();

    ::kill(pid_t(first->processId()), SIGSTOP);
    const auto second = startDesktop({u"vantry://elsewhere/second"_s}, {}, QProcess::SeparateChannels);
    ASSERT_TRUE(waitUntil([&] { return ended(*second); }, std::chrono::seconds(60)));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second->readAllStandardError()).contains(SingleInstance::busyMessage()));
    EXPECT_EQ(inode(), socket);

    ::kill(pid_t(first->processId()), SIGCONT);
    SingleInstance third;
    EXPECT_EQ(third.forward({QUrl(u"vantry://elsewhere/third"_s)}, {}), SingleInstance::Handover::Delivered);
    EXPECT_TRUE(waitUntil([&] { return firstLog.contains("[Router] unhandled URL: vantry://elsewhere/third"); },
                          std::chrono::seconds(30)))
        << firstLog.toStdString();
    EXPECT_EQ(inode(), socket);
    stop(*first);
}
