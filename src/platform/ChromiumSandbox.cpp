/*
 * Probes whether Chromium's sandbox can start and records a failure in the environment, which the
 * other checks then read. isOn() and pagesMayRun() do no probing, so they reflect the probe only
 * once disableWhereItCannotRun() has run.
 */
#include "platform/ChromiumSandbox.h"

#include "core/Log.h"

#include <QList>
#include <QtGlobal>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ChromiumSandbox {

bool canRun()
{
    // Chromium stops at start as root with its sandbox on (crbug.com/638180).
    if (::geteuid() == 0)
        return false;
    // Tried in a child, so that this process stays in its own namespace.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    // unshare() refuses a new user namespace to a process with several threads, and the forked
    // child has just one. _exit() skips the exit handlers and buffered output copied from the
    // parent.
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    // A signal can interrupt the wait, which is then resumed.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool isOn()
{
    // Being set is enough, even to 0 or to nothing.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return false;
    return !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains("--no-sandbox");
}

bool pagesMayRun()
{
    return isOn() || qgetenv("VANTRY_PAGES_WITHOUT_SANDBOX") == "1";
}

QString whyPagesDoNotRun()
{
    return u"This page doesn't run here: web pages can't be sandboxed on this computer, so its code stays "
           u"in the Code tab."_s;
}

void disableWhereItCannotRun()
{
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") || canRun())
        return;
    logLine(u"ChromiumSandbox", u"Chromium's sandbox cannot run here (as root, or without user namespaces); web pages "
                                u"run without it."_s,
            LogLevel::Warning);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace ChromiumSandbox
