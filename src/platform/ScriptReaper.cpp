// vantry-script-reaper: runs one program for the script runner and, when it ends, ends whatever it
// left running. A process the program starts in a session of its own leaves the program's process
// group, which is all the runner can stop; as this process's descendant it still comes to this
// process (the subreaper) when its parent ends, and is ended here.
//
// Usage: vantry-script-reaper <program> [arguments...]. Exits as the program did (its status, or
// the signal that ended it); 127 when the program cannot be started.
#include <sys/prctl.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {
// The children of this process, read from the kernel's list for its one thread; none when the
// system keeps no such list.
std::optional<std::vector<pid_t>> children()
{
    const std::string path = "/proc/self/task/" + std::to_string(::getpid()) + "/children";
    FILE *list = std::fopen(path.c_str(), "re");
    if (!list)
        return std::nullopt;
    std::vector<pid_t> found;
    long pid = 0;
    while (std::fscanf(list, "%ld", &pid) == 1)
        found.push_back(pid_t(pid));
    std::fclose(list);
    return found;
}

// Kills every descendant: the children now, theirs when they come here as their parents end, until
// none is left. Without the kernel's list the runner's stop of the group is all there is.
void endDescendants()
{
    for (;;) {
        const std::optional<std::vector<pid_t>> now = children();
        if (!now)
            return;
        for (const pid_t child : *now)
            ::kill(child, SIGKILL);
        int status = 0;
        if (::waitpid(-1, &status, 0) < 0 && errno == ECHILD)
            return;
    }
}

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigaction(signal, &action, nullptr);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program> [arguments...]\n", argv[0]);
        return 64;
    }
    // Without a subreaper the program still runs; only what escapes its group is not ended.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t program = ::fork();
    if (program < 0) {
        std::perror("vantry-script-reaper: fork");
        return 127;
    }
    if (program == 0) {
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "vantry-script-reaper: cannot start %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    // The runner stops a run by asking the whole group to terminate: the program goes, this stays to
    // end what it leaves.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        setDisposition(signal, SIG_IGN);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    endDescendants();
    if (WIFSIGNALED(status)) {
        setDisposition(WTERMSIG(status), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
