#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "vexa/lock.h"
#include "vexa/proc.h"
#include "vexa_private.h"

namespace {

constexpr int kMaxArguments = 4;

// The wait must see the child: a caller's SIGCHLD set to be ignored, or with
// SA_NOCLDWAIT, would let the kernel reap it first. Restored when the call ends.
class ChildrenWaitable {
public:
    ChildrenWaitable() {
        if (sigaction(SIGCHLD, nullptr, &saved_) != 0) return;
        const bool ignored = saved_.sa_handler == SIG_IGN && !(saved_.sa_flags & SA_SIGINFO);
        if (!ignored && !(saved_.sa_flags & SA_NOCLDWAIT)) return;
        struct sigaction waitable = saved_;
        waitable.sa_flags &= ~SA_NOCLDWAIT;
        if (ignored) waitable.sa_handler = SIG_DFL;
        changed_ = sigaction(SIGCHLD, &waitable, nullptr) == 0;
    }
    ~ChildrenWaitable() {
        if (changed_) sigaction(SIGCHLD, &saved_, nullptr);
    }
    ChildrenWaitable(const ChildrenWaitable&) = delete;
    ChildrenWaitable& operator=(const ChildrenWaitable&) = delete;

private:
    struct sigaction saved_ {};
    bool changed_ = false;
};

[[noreturn]] void run_child(const char* path, char* const argv[]) {
    // The real null device, also under a simulated root: it is the kernel's.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        if (null_fd > STDERR_FILENO) close(null_fd);
    }
    VLIBFileCloseLockFiles();
    setsid();
    if (chdir("/") != 0) {
        // the program still runs, from wherever the parent was
    }
    char* const empty_environment[] = {nullptr};
    execve(path, argv, empty_environment);
    _exit(255);  // not exit(): the parent's unflushed stdio must not be written twice
}

// The child's exit status, 0 when it was reaped elsewhere, -1 otherwise.
int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        return errno == ECHILD ? 0 : -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

extern "C" int VLIBProcExec(const char* path, ...) {
    if (!path) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    char* argv[kMaxArguments + 2] = {const_cast<char*>(path)};
    va_list args;
    va_start(args, path);
    for (int i = 1; i <= kMaxArguments; ++i) {
        argv[i] = va_arg(args, char*);
        if (!argv[i]) break;
    }
    va_end(args);

    int result = -1;
    {
        ChildrenWaitable waitable;
        const pid_t pid = fork();
        if (pid == 0) run_child(path, argv);
        if (pid > 0) result = wait_for(pid);
    }
    if (result == -1) VLIB_ERR(ERR_EXEC_FAILED);
    return result;
}
