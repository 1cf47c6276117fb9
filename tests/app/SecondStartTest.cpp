/*
 * Starts the real application as child processes, and in places runs SingleInstance inside the
 * test, to check how a later start hands its URLs to an instance that already listens. The cases
 * cover a sign-in return, a socket file left by a killed process, two starts racing, and an
 * instance that answers late or not before the sender gives up. A TempHome comes first in these
 * tests, because the test and its children must arrive at the same socket path. Progress is
 * followed through process state, the instance's log and the socket file, not through fixed
 * delays, except for one sleep that has no condition to wait for.
 */
#include "account/GoogleOAuth.h"

#include "account/SignInFixture.h"
#include "platform/SingleInstance.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <thread>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

// These start the real application executable beside the test.
namespace {
// Returns at once, without waiting for the process to come up, so callers poll for the socket
// file, the log or the end. The environment is copied at the moment of the call, which is why a
// test sets up its home before calling this.
std::unique_ptr<QProcess> startDesktop(const QStringList &arguments, const QByteArray &activationToken = {},
                                       QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // With an empty token the variable is left as inherited.
    if (!activationToken.isEmpty())
        environment.insert(u"XDG_ACTIVATION_TOKEN"_s, QString::fromUtf8(activationToken));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(channels);
    process->start(QStringLiteral(VANTRY_DESKTOP_PATH), arguments);
    return process;
}

// A process that failed to start is also NotRunning, so waits that include this check end early
// instead of using up their time limit.
bool ended(const QProcess &process)
{
    return process.state() == QProcess::NotRunning;
}

void stop(QProcess &process)
{
    // On Unix this is SIGKILL, which also ends a process halted by SIGSTOP and gives it no chance
    // to clean up.
    process.kill();
    waitUntil([&] { return ended(process); });
}

// The application under test, started with its log kept.
struct LoggedDesktop {
    std::unique_ptr<QProcess> process;
    // Standard error gathered so far; it grows only while Qt handles events, as during a wait.
    QByteArray log;
};
std::unique_ptr<LoggedDesktop> startLogged(const QStringList &arguments)
{
    auto desktop = std::make_unique<LoggedDesktop>();
    // Separate channels keep standard error readable here; the default mode would pass it straight
    // on to the test's own output.
    desktop->process = startDesktop(arguments, {}, QProcess::SeparateChannels);
    // The handler keeps a plain pointer to the heap object, whose address stays the same when the
    // unique_ptr is handed to the caller.
    LoggedDesktop *d = desktop.get();
    QObject::connect(d->process.get(), &QProcess::readyReadStandardError, d->process.get(),
                     [d] { d->log += d->process->readAllStandardError(); });
    return desktop;
}

// The first instance, once it listens on `path`; null when it ended before.
std::unique_ptr<LoggedDesktop> startListening(const QString &path)
{
    auto first = startLogged({});
    // Either event ends the wait, so the process is checked once more: one that created the socket
    // and then died counts as a failure, as does running out of time.
    if (!waitUntil([&] { return QFileInfo::exists(path) || ended(*first->process); }, std::chrono::seconds(60))
        || ended(*first->process))
        return nullptr;
    return first;
}

using SecondStartTest = SignInFixture;
} // namespace

TEST_F(SecondStartTest, ASecondStartHandsItsReturnToTheRunningSignIn)
{
    testsupport::TempHome home;
    SingleInstance instance;
    // Shows that the fresh home has no listener yet, so whatever arrives later was sent to the
    // instance set up here.
    ASSERT_EQ(instance.forward({}, {}), SingleInstance::Handover::NobodyListens);
    ASSERT_TRUE(instance.listen());
    auto auth = makeAuth(std::nullopt);
    QByteArray receivedToken;
    // The test process plays the running application: it keeps the token for the check below and
    // passes each URL to the sign-in that waits for it.
    QObject::connect(&instance, &SingleInstance::messageReceived, auth.get(),
                     [&](const QList<QUrl> &urls, const QByteArray &token) {
                         receivedToken = token;
                         for (const QUrl &url : urls)
                             auth->handleReturn(url);
                     });

    // The state and nonce used below are taken from the page this sign-in opens, so the page must
    // be open before the reply and the return URL can be built.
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
    // The task is awaited only now because it needs the return URL and then the scripted token
    // reply; the user ID checked below comes from that reply's id_token.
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
    // Without the leftover file the rest would only repeat the simple case of a home where nothing
    // ran before.
    ASSERT_TRUE(QFileInfo::exists(path));

    SingleInstance next;
    // A socket file with no process behind it has to count as nobody listening, and listen() must
    // then succeed although the path is taken.
    EXPECT_EQ(next.forward({}, {}), SingleInstance::Handover::NobodyListens);
    EXPECT_TRUE(next.listen());
}

TEST(SecondStart, TwoStartsAtOnceLeaveOneInstance)
{
    testsupport::TempHome home;
    const auto one = startDesktop({});
    const auto two = startDesktop({});
    ASSERT_TRUE(waitUntil([&] { return ended(*one) || ended(*two); }, std::chrono::seconds(60)));
    // Either process may win the race, so the roles are given by who ended. If both ended,
    // `running` is `two`, and the check that it still runs fails.
    QProcess &forwarded = ended(*one) ? *one : *two;
    QProcess &running = ended(*one) ? *two : *one;
    EXPECT_EQ(forwarded.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(forwarded.exitCode(), 0);
    EXPECT_FALSE(ended(running));
    stop(running);
}

TEST(SecondStart, AReturnReachesASlowInstanceOnce)
{
    testsupport::TempHome home;
    const QString path = SingleInstance::defaultSocketPath();
    const auto first = startListening(path);
    ASSERT_NE(first, nullptr);

    // Slow to answer: longer than a start once waited before it sent its message again.
    ::kill(pid_t(first->process->processId()), SIGSTOP);
    // A stopped process keeps its listening socket, so this start meets an instance that exists
    // but cannot reply.
    const auto second = startDesktop({u"vantry://elsewhere/slow"_s});
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ::kill(pid_t(first->process->processId()), SIGCONT);
    ASSERT_TRUE(waitUntil([&] { return ended(*second); }, std::chrono::seconds(60)));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    // A later return comes after everything the second start sent.
    SingleInstance third;
    EXPECT_EQ(third.forward({QUrl(u"vantry://elsewhere/third"_s)}, {}), SingleInstance::Handover::Delivered);
    ASSERT_TRUE(waitUntil([&] { return first->log.contains("unhandled URL: vantry://elsewhere/third"); },
                          std::chrono::seconds(30)))
        << first->log.toStdString();
    // The third URL serves as a marker: once it is logged, the count for the slow one is final. 0
    // would mean a lost return, 2 a return sent twice.
    EXPECT_EQ(first->log.count("unhandled URL: vantry://elsewhere/slow"), 1) << first->log.toStdString();
    stop(*first->process);
}

TEST(SecondStart, AStartTheStoppedInstanceNeverAnswersSaysSoAndItsReturnIsDropped)
{
    testsupport::TempHome home;
    const QString path = SingleInstance::defaultSocketPath();
    const auto first = startListening(path);
    ASSERT_NE(first, nullptr);
    // Gives 0 when the file is missing, so both a removed and a re-created socket differ from the
    // number noted at the start.
    auto inode = [&] {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t socket = inode();

    ::kill(pid_t(first->process->processId()), SIGSTOP);
    const auto second = startLogged({u"vantry://elsewhere/second"_s});
    const QByteArray busy = SingleInstance::busyMessage().toUtf8();
    // An early end also stops the wait; the check after it tells that apart from the busy message.
    ASSERT_TRUE(waitUntil([&] { return second->log.contains(busy) || ended(*second->process); },
                          std::chrono::seconds(60)));
    // It stays to show the user its window; closing that ends it.
    EXPECT_FALSE(ended(*second->process)) << second->log.toStdString();
    // The same inode shows that the second start did not replace the socket of an instance that is
    // merely slow.
    EXPECT_EQ(inode(), socket);
    // The sender is gone before the first instance goes on, so its message can only be found
    // abandoned.
    stop(*second->process);

    ::kill(pid_t(first->process->processId()), SIGCONT);
    ASSERT_TRUE(waitUntil([&] { return first->log.contains("gave up before its message was read"); },
                          std::chrono::seconds(30)))
        << first->log.toStdString();
    SingleInstance third;
    EXPECT_EQ(third.forward({QUrl(u"vantry://elsewhere/third"_s)}, {}), SingleInstance::Handover::Delivered);
    EXPECT_TRUE(waitUntil([&] { return first->log.contains("[Router] unhandled URL: vantry://elsewhere/third"); },
                          std::chrono::seconds(30)))
        << first->log.toStdString();
    // This means something only after the third URL is logged, since by then the earlier message
    // has been dealt with.
    EXPECT_FALSE(first->log.contains("vantry://elsewhere/second"));
    EXPECT_EQ(inode(), socket);
    stop(*first->process);
}
