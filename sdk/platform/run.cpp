/*
 * Runs a program as a child and waits for it, as system() does: the caller ignores SIGINT and
 * SIGQUIT meanwhile, and the child gets the caller's handling back before its exec. run_capture
 * also reads the child's standard output through a pipe, up to limit bytes, and shell runs a
 * command under /bin/sh -c; each returns the raw wait status or -1.
 */
#include "vexa/platform.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include <fcntl.h>

extern char** environ;

namespace vexa::platform {

namespace {

// Ignores SIGINT and SIGQUIT in the caller and restores them, as system() does.
class ShellSignals {
public:
    ShellSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old_int_);
        sigaction(SIGQUIT, &ignore, &old_quit_);
    }
    ~ShellSignals() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    ShellSignals(const ShellSignals&) = delete;
    ShellSignals& operator=(const ShellSignals&) = delete;
    const struct sigaction& old_int() const { return old_int_; }
    const struct sigaction& old_quit() const { return old_quit_; }

private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
};

// Forks, execs file with argv and envp, waits. With stdout_fd >= 0 the
// child's standard output goes there. Returns the wait status or -1.
int spawn_and_wait(const std::string& file, const std::vector<std::string>& args, char** envp,
                   int stdout_fd = -1, const std::function<void()>& while_running = {}) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Lives until the wait ends, so a SIGINT or SIGQUIT arriving while the child runs is ignored
    // by the caller; the destructor restores both handlers on every return, fork failure included.
    ShellSignals signals;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Ignored signals stay ignored across execve, so the child puts back the dispositions
        // saved before the fork.
        sigaction(SIGINT, &signals.old_int(), nullptr);
        sigaction(SIGQUIT, &signals.old_quit(), nullptr);
        // The copy dup2 makes on descriptor 1 lacks the pipe's close-on-exec flag, so only that
        // copy survives the exec.
        if (stdout_fd >= 0) dup2(stdout_fd, STDOUT_FILENO);
        execve(file.c_str(), argv.data(), envp);
        _exit(127);
    }
    // Runs before waitpid: run_capture drains the pipe here, so a child writing more than the pipe
    // holds is not left blocked while the parent waits.
    if (while_running) while_running();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

int run(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    return spawn_and_wait(find_program(argv.front()), argv, environ);
}

int run_capture(const std::vector<std::string>& argv, std::string* output, std::size_t limit) {
    if (argv.empty()) return -1;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    output->clear();
    const auto read_all = [&] {
        // The parent's write end must close or read never sees end of file; the -1 stops the
        // second close below.
        close(pipe_fds[1]);
        pipe_fds[1] = -1;
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            // Past the limit, bytes are still read and dropped so the child can finish: with limit
            // 10 and a first read of 4096 bytes, 10 are kept.
            if (got > 0 && output->size() < limit)
                output->append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got), limit - output->size()));
        }
    };
    const int status = spawn_and_wait(find_program(argv.front()), argv, environ, pipe_fds[1], read_all);
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    close(pipe_fds[0]);
    return status;
}

int shell(const std::string& command) {
    std::vector<std::string> env_strings;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text = *entry;
        // In a simulation PATH is rebuilt with the root's directories first, e.g. root /r gives
        // /r/bin:/r/sbin:/r/usr/bin:/r/usr/sbin followed by the old PATH.
        if (simulated() && text.starts_with("PATH=")) continue;
        env_strings.emplace_back(text);
    }
    if (simulated()) {
        const std::string r = root();
        const char* old_path = std::getenv("PATH");
        env_strings.push_back("PATH=" + r + "/bin:" + r + "/sbin:" + r + "/usr/bin:" + r + "/usr/sbin:" +
                              (old_path ? old_path : "/bin:/usr/bin"));
    }
    std::vector<char*> envp;
    for (auto& entry : env_strings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    return spawn_and_wait("/bin/sh", {"sh", "-c", command}, envp.data());
}

}  // namespace vexa::platform
