// Runs a built program in a child process and collects what it did.
#ifndef VEXA_TESTS_RUN_PROGRAM_HPP
#define VEXA_TESTS_RUN_PROGRAM_HPP

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vexa::test {

struct ProgramResult {
    int exit_code = -1;  // -1 when killed by a signal
    std::string out;
};

// Executes file with argv (argv[0] included) in the current environment and
// working directory, standard output captured. Standard error goes nowhere:
// the programs the updater starts (dd) talk there, and what a run has to say
// is in its log files.
inline ProgramResult run_program(const std::string& file, const std::vector<std::string>& args,
                                 const std::string& cwd = "") {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(file.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    ProgramResult result;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace vexa::test

#endif
