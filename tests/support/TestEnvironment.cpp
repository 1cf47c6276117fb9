/*
 * Keeps tests away from the user's real folders by redirecting the home, XDG and temporary-file
 * variables, and finds the test data. ProcessHome does it for the whole run and can move the tests
 * into a forked child, so that the parent outlives a crash and can clean up; TempHome does it
 * again for one scope and puts the earlier values back.
 */
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace testsupport {
namespace {
// These must be the variables pointAt() sets: one missing here would keep pointing at a removed
// folder after TempHome has gone.
const QByteArray homeVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                    "XDG_STATE_HOME"};

void pointAt(const QString &root)
{
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", (root + QStringLiteral("/.local/state")).toLocal8Bit());
}

QString s_processHomePath;
volatile pid_t s_child = 0;

QString processHomeTemplate()
{
    return QDir::tempPath() + QStringLiteral("/vantry-test-XXXXXX");
}
} // namespace

TempHome::TempHome()
{
    for (const QByteArray &name : homeVariables) {
        // Unset and empty are kept apart, so a variable that was unset is unset again rather than
        // left empty.
        m_saved[name] = qEnvironmentVariableIsSet(name.constData())
            ? std::optional(qgetenv(name.constData()))
            : std::nullopt;
    }
    pointAt(m_dir.path());
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QString TempHome::file(const QString &relative) const
{
    return m_dir.filePath(relative);
}

ProcessHome::ProcessHome()
    : m_dir(processHomeTemplate())
    , m_temp(processHomeTemplate())
{
    // Both folders already exist under the caller's temporary folder; QDir::tempPath() follows
    // TMPDIR from here on.
    qputenv("TMPDIR", m_temp.path().toLocal8Bit());
    Q_ASSERT(s_processHomePath.isEmpty());
    s_processHomePath = m_dir.path();
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Vantry"));
    QCoreApplication::setOrganizationName(QString());
    pointAt(m_dir.path());
    // A runtime folder given by the caller is kept. The XDG rules ask for one that only its owner
    // can access, hence the permissions.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = m_dir.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
}

ProcessHome::~ProcessHome()
{
    s_processHomePath.clear();
}

void ProcessHome::runTestsInChild()
{
    // Nothing buffered may be written twice, once by each process.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("[TestMain] fork");
        return; // the tests run here, without the guard
    }
    if (child == 0) {
        // The child goes with the parent (a test runner's time-out kills the parent).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl() took effect, no death signal would come; a changed
        // parent pid shows that case.
        if (getppid() != parent)
            _exit(1);
        return;
    }
    // Signals meant for the run go on to the child, which ends and is waited for.
    s_child = child;
    for (const int forwarded : {SIGINT, SIGTERM, SIGHUP})
        std::signal(forwarded, [](int signal) { kill(s_child, signal); });
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Removed by hand because _exit() runs no destructors.
    m_temp.remove();
    m_dir.remove();
    std::fflush(nullptr);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // Without the default action back in place, SIGTERM, for one, would run the forwarding
        // handler instead of ending this process.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        // Reached only if the raised signal did not end the process; shells report a death by
        // signal the same way, 139 for signal 11.
        _exit(128 + signal);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

QString processHome()
{
    return s_processHomePath;
}

QString screenshotDir()
{
    const QString dir = QStringLiteral(VANTRY_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir;
}

QString testDataPath(const QString &relative)
{
    return QStringLiteral(VANTRY_TEST_DATA_DIR) + QLatin1Char('/') + relative;
}

QByteArray testData(const QString &relative)
{
    QFile file(testDataPath(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testsupport
