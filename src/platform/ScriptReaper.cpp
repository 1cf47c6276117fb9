// vantry-script-reaper: runs one program for the script runner and ends every process it starts.
// When the program ends, or when the runner asks for a stop, each descendant is asked to terminate,
// given a grace period, and then killed, until none is left; only then does this process exit. It
// is the subreaper of its descendants, so one whose parent ends comes to it, also one that started
// a session of its own and so left every group a signal to a group reaches; they are found by a
// walk of /proc.
//
// The runner asks for a stop by closing this process's standard input (also what happens when the
// runner itself ends), or by sending TERM, INT or HUP; it never kills this process, which would
// leave the others running.
//
// Usage: vantry-script-reaper <grace in milliseconds> <program> [arguments...]. The program gets
// /dev/null as its standard input and a process group of its own. Exits as the program did (its
// status, or the signal that ended it); 127 when the program cannot be started.
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t stopAsked = 0;

void askStop(int)
{
    stopAsked = 1;
}

// Only wakes the wait, which then collects the child.
void childEnded(int)
{
}

constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

struct Process {
    pid_t pid = 0;
    pid_t parent = 0;
    bool zombie = false;
};

// The process's parent and state from /proc; none when it is gone.
std::optional<Process> readProcess(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *file = std::fopen(path, "re");
    if (!file)
        return std::nullopt;
    char line[1024];
    const size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // The name in parentheses may hold spaces and ")": the fields follow the last ")".
    const char *nameEnd = std::strrchr(line, ')');
    char state = 0;
    int parent = 0;
    if (!nameEnd || std::sscanf(nameEnd + 1, " %c %d", &state, &parent) != 2)
        return std::nullopt;
    return Process{pid, pid_t(parent), state == 'Z'};
}

// Every process below this one, parents before their children.
std::vector<Process> descendants()
{
    std::vector<Process> all;
    if (DIR *proc = ::opendir("/proc")) {
        while (const dirent *entry = ::readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0')
                continue;
            if (const std::optional<Process> process = readProcess(pid_t(pid)))
                all.push_back(*process);
        }
        ::closedir(proc);
    }
    std::vector<Process> below;
    std::unordered_set<pid_t> tree{::getpid()};
    // A walk of the parents found so far, again until nothing is added: /proc lists by number, and a
    // process reparented here may have a smaller one than its new parent's.
    for (bool grown = true; grown;) {
        grown = false;
        for (const Process &process : all) {
            if (tree.count(process.parent) && !tree.count(process.pid)) {
                tree.insert(process.pid);
                below.push_back(process);
                grown = true;
            }
        }
    }
    return below;
}

// Called directly: the C library's declarations of these lack C linkage in C++.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Signals each living process of the list. A number may have passed to a new process since the
// walk: the process is pinned first and signalled only while its parent is still one of the tree.
void signalEach(const std::vector<Process> &processes, int signal)
{
    std::unordered_set<pid_t> tree{::getpid()};
    for (const Process &process : processes)
        tree.insert(process.pid);
    for (const Process &process : processes) {
        if (process.zombie)
            continue;
        const int pinned = pidfdOpen(process.pid);
        if (pinned < 0 && errno == ESRCH)
            continue;
        const std::optional<Process> now = readProcess(process.pid);
        if (now && tree.count(now->parent)) {
            if (pinned >= 0)
                pidfdSendSignal(pinned, signal);
            else
                ::kill(process.pid, signal);
        }
        if (pinned >= 0)
            ::close(pinned);
    }
}

struct Reaper {
    pid_t program = 0;
    std::optional<int> status;
    // The signal mask while waiting: the watched signals arrive only then, so none is lost
    // between a check and the wait.
    sigset_t waiting{};

    // Collects every child that has ended, noting the program's status. False when no child is
    // left: every descendant has one of them among its ancestors, so none is left either.
    bool reap()
    {
        int ended = 0;
        pid_t pid = 0;
        while ((pid = ::waitpid(-1, &ended, WNOHANG)) > 0) {
            if (pid == program)
                status = ended;
        }
        return !(pid < 0 && errno == ECHILD);
    }

    void wait(const timespec *timeout, pollfd *input)
    {
        ::ppoll(input, input ? 1 : 0, timeout, &waiting);
    }

    // Until the program ends or a stop is asked for.
    void runProgram()
    {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        while (!stopAsked) {
            reap();
            if (status)
                return;
            input.revents = 0;
            wait(nullptr, input.fd >= 0 ? &input : nullptr);
            if (input.revents & POLLNVAL) {
                input.fd = -1;
            } else if (input.revents & (POLLIN | POLLHUP | POLLERR)) {
                // The runner never writes: its end closed, or broke, is the stop.
                char byte = 0;
                const ssize_t read = ::read(STDIN_FILENO, &byte, 1);
                if (read == 0 || (read < 0 && errno != EINTR && errno != EAGAIN))
                    stopAsked = 1;
            }
        }
    }

    // TERM to every descendant, up to `grace` for them to go, then KILL to each, until none is left.
    void endDescendants(std::chrono::milliseconds grace)
    {
        if (!reap())
            return;
        std::vector<Process> left = descendants();
        if (left.empty())
            return;
        signalEach(left, SIGTERM);
        const Clock::time_point deadline = Clock::now() + grace;
        for (;;) {
            reap();
            left = descendants();
            if (left.empty())
                return;
            const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
            if (remaining.count() <= 0)
                break;
            // An ending child wakes this; a grandchild does not, so the tree is looked at again soon.
            const auto pause = std::min<std::chrono::nanoseconds>(remaining, std::chrono::milliseconds(20));
            const timespec timeout{0, long(pause.count())};
            wait(&timeout, nullptr);
        }
        for (;;) {
            reap();
            left = descendants();
            if (left.empty())
                return;
            signalEach(left, SIGKILL);
            int ended = 0;
            const pid_t pid = ::waitpid(-1, &ended, 0);
            if (pid == program)
                status = ended;
            if (pid < 0) {
                const timespec pause{0, 10'000'000};
                wait(&pause, nullptr);
            }
        }
    }
};
} // namespace

int main(int argc, char **argv)
{
    char *end = nullptr;
    const long graceMs = argc >= 3 ? std::strtol(argv[1], &end, 10) : -1;
    if (argc < 3 || graceMs < 0 || *end != '\0') {
        std::fprintf(stderr, "usage: %s <grace in milliseconds> <program> [arguments...]\n", argv[0]);
        return 64;
    }
    // Without a subreaper the program still runs; only what its parents leave is not found.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    for (const int signal : stopSignals)
        sigaddset(&watched, signal);
    sigset_t original;
    ::sigprocmask(SIG_BLOCK, &watched, &original);
    struct sigaction inherited[std::size(stopSignals)] = {};
    struct sigaction action {};
    action.sa_handler = askStop;
    for (size_t i = 0; i < std::size(stopSignals); ++i)
        ::sigaction(stopSignals[i], &action, &inherited[i]);
    action.sa_handler = childEnded;
    ::sigaction(SIGCHLD, &action, nullptr);

    Reaper reaper;
    reaper.waiting = original;
    for (const int signal : stopSignals)
        sigdelset(&reaper.waiting, signal);
    sigdelset(&reaper.waiting, SIGCHLD);

    reaper.program = ::fork();
    if (reaper.program < 0) {
        std::perror("vantry-script-reaper: fork");
        return 127;
    }
    if (reaper.program == 0) {
        // The program starts as this process was started.
        for (size_t i = 0; i < std::size(stopSignals); ++i)
            ::sigaction(stopSignals[i], &inherited[i], nullptr);
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(SIGCHLD, &fallback, nullptr);
        ::sigprocmask(SIG_SETMASK, &original, nullptr);
        // A group of its own: a script that signals its whole group does not reach this process.
        ::setpgid(0, 0);
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing >= 0)
            ::dup2(nothing, STDIN_FILENO);
        ::execvp(argv[2], argv + 2);
        std::fprintf(stderr, "vantry-script-reaper: cannot start %s: %s\n", argv[2], std::strerror(errno));
        ::_exit(127);
    }

    reaper.runProgram();
    reaper.endDescendants(std::chrono::milliseconds(graceMs));

    const int status = reaper.status.value_or(127 << 8);
    if (WIFSIGNALED(status)) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(WTERMSIG(status), &fallback, nullptr);
        ::sigprocmask(SIG_SETMASK, &original, nullptr);
        ::kill(::getpid(), WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
