/*
 * Runs a program in a child process and waits for it. spawn builds the file, arguments and
 * environment before fork, installs ParentSignals for the length of the call, and forks. The child
 * restores signals, redirects streams, marks inherited descriptors close-on-exec and calls execve.
 * The parent reads any captured output from a pipe up to a limit, then waits and returns the raw
 * wait status, which exit_code turns into a program's exit code. run and run_shell fill in a
 * Command for the common cases.
 */
#include "vexa/platform/process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "vexa/platform/platform.hpp"

extern char** environ;

namespace vexa::platform {

namespace {

// Undoes an ignored SIGCHLD or SA_NOCLDWAIT for the length of a call, so the
// kernel does not reap the child before our wait; ignores SIGINT and SIGQUIT
// in the caller while the child runs, as system() does. Everything is put back.
class ParentSignals {
public:
    ParentSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old_int_);
        sigaction(SIGQUIT, &ignore, &old_quit_);
        if (sigaction(SIGCHLD, nullptr, &old_child_) != 0) return;
        // With SA_SIGINFO the union holds an sa_sigaction handler, so sa_handler equal to SIG_IGN
        // would not mean ignored.
        const bool ignored = old_child_.sa_handler == SIG_IGN && !(old_child_.sa_flags & SA_SIGINFO);
        // When SIGCHLD is neither ignored nor set to SA_NOCLDWAIT, nothing changes and the
        // destructor leaves it alone.
        if (!ignored && !(old_child_.sa_flags & SA_NOCLDWAIT)) return;
        struct sigaction waitable = old_child_;
        waitable.sa_flags &= ~SA_NOCLDWAIT;
        if (ignored) waitable.sa_handler = SIG_DFL;
        child_changed_ = sigaction(SIGCHLD, &waitable, nullptr) == 0;
    }
    ~ParentSignals() {
        if (child_changed_) sigaction(SIGCHLD, &old_child_, nullptr);
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    ParentSignals(const ParentSignals&) = delete;
    ParentSignals& operator=(const ParentSignals&) = delete;

    // In the child, before exec: the caller's own dispositions, SIGCHLD at its default.
    void restore_in_child() const {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGQUIT, &old_quit_, nullptr);
        signal(SIGCHLD, SIG_DFL);
    }

private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
    struct sigaction old_child_ {};
    bool child_changed_ = false;
};

// What the child executes, prepared before fork: after it only async-signal-safe calls run.
struct Prepared {
    std::string file;
    std::vector<std::string> args;
    std::vector<std::string> env_strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    // When false, execve receives the caller's own environ and envp goes unused.
    bool own_environment = false;
};

std::vector<std::string> shell_environment() {
    std::vector<std::string> env;
    const bool sim = simulated();
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        // PATH is rebuilt below: for root "/r" it becomes "/r/bin:/r/sbin:/r/usr/bin:/r/usr/sbin:"
        // followed by the old PATH, or "/bin:/usr/bin" when PATH is unset.
        if (sim && text.starts_with("PATH=")) continue;
        env.emplace_back(text);
    }
    if (sim) {
        const std::string r = root();
        const char* old_path = std::getenv("PATH");
        env.push_back("PATH=" + r + "/bin:" + r + "/sbin:" + r + "/usr/bin:" + r + "/usr/sbin:" +
                      (old_path ? old_path : "/bin:/usr/bin"));
    }
    return env;
}

Prepared prepare(const Command& command) {
    Prepared p;
    switch (command.program) {
    case Command::Program::shell:
        p.file = "/bin/sh";
        // The whole shell line is argv's first element; any further elements are ignored.
        p.args = {"sh", "-c", command.argv.front()};
        p.env_strings = shell_environment();
        p.own_environment = true;
        break;
    case Command::Program::search:
        p.file = find_program(command.argv.front());
        p.args = command.argv;
        break;
    case Command::Program::as_given:
        p.file = command.file.empty() ? command.argv.front() : command.file;
        p.args = command.argv;
        break;
    }
    // Search and as-given commands never fill env_strings, so when detached they run with an empty
    // environment; a detached shell keeps the environment built above.
    if (command.detached) p.own_environment = true;  // and empty
    for (auto& arg : p.args) p.argv.push_back(arg.data());
    p.argv.push_back(nullptr);
    for (auto& entry : p.env_strings) p.envp.push_back(entry.data());
    p.envp.push_back(nullptr);
    return p;
}

void redirect(int from, int to) {
    // A negative descriptor, from a failed open or an absent pipe, or one already in place leaves
    // the stream as it is.
    if (from >= 0 && from != to) dup2(from, to);
}

[[noreturn]] void run_child(const Command& command, const Prepared& p, const ParentSignals& signals, int output_fd) {
    signals.restore_in_child();
    if (command.detached) {
        // The real null device, also under a simulated root: it is the kernel's.
        const int null_fd = open("/dev/null", O_RDWR);
        for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) redirect(null_fd, stream);
        // A new session detaches the program from the caller's terminal.
        setsid();
        if (chdir("/") != 0) {
            // the program still runs, from wherever the parent was
        }
    } else {
        redirect(output_fd, STDOUT_FILENO);
        if (command.quiet) redirect(open("/dev/null", O_WRONLY), STDERR_FILENO);
        // 126 reports a working directory that could not be entered, as distinct from 127 for a
        // failed execve.
        if (!command.directory.empty() && chdir(command.directory.c_str()) != 0) _exit(126);
    }
    // Lock files and every other descriptor of the caller stay behind: a
    // program that outlives us must not keep our locks alive.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(p.file.c_str(), p.argv.data(), p.own_environment ? const_cast<char**>(p.envp.data()) : environ);
    _exit(command.detached ? 255 : 127);  // not exit(): the parent's stdio must not be flushed twice
}

void read_output(int fd, std::string* output, std::size_t limit) {
    output->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Reading continues past the limit so the child never blocks on a full pipe: with limit
        // 10, 8 bytes kept and 4096 read, only 2 more bytes are appended.
        const std::size_t room = limit - std::min(limit, output->size());
        output->append(buffer, std::min(static_cast<std::size_t>(got), room));
    }
}

int wait_for(pid_t pid) {
    int status = 0;
    // A call interrupted by a signal is retried; any other error returns -1 with errno set.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

int spawn(const Command& command) {
    if (command.argv.empty() || command.argv.front().empty()) {
        errno = EINVAL;
        return -1;
    }
    const Prepared prepared = prepare(command);
    int pipe_fds[2] = {-1, -1};
    // Detached commands never capture output, even when given a string for it.
    const bool capture = command.output && !command.detached;
    if (capture && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;

    ParentSignals signals;
    const pid_t pid = fork();
    // When nothing is captured, the write end is -1 and the child's stdout stays the caller's.
    if (pid == 0) run_child(command, prepared, signals, pipe_fds[1]);
    // errno is saved straight after fork, because the closes below may change it.
    const int fork_errno = errno;
    if (capture) {
        // The parent drops its write end first, or read would never see end of file while the
        // parent itself still held a writer.
        close(pipe_fds[1]);
        if (pid > 0) read_output(pipe_fds[0], command.output, command.output_limit);
        close(pipe_fds[0]);
    }
    if (pid < 0) {
        errno = fork_errno;
        return -1;
    }
    // signals stays in scope until the wait ends, so SIGCHLD remains waitable and SIGINT and
    // SIGQUIT stay ignored until then.
    return wait_for(pid);
}

int run(std::vector<std::string> argv, std::string* output, std::size_t output_limit) {
    Command command;
    command.argv = std::move(argv);
    command.output = output;
    command.output_limit = output_limit;
    return spawn(command);
}

int run_shell(const std::string& line) {
    Command command;
    command.argv = {line};
    command.program = Command::Program::shell;
    return spawn(command);
}

int exit_code(int wait_status) {
    // -1 covers both a failed spawn and a child ended by a signal.
    if (wait_status == -1 || !WIFEXITED(wait_status)) return -1;
    return WEXITSTATUS(wait_status);
}

// Arguments are joined by single spaces without quoting: {"a", "b c"} gives "a b c".
std::string joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty()) text += ' ';
        text += arg;
    }
    return text;
}

}  // namespace vexa::platform
