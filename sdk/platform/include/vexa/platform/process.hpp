// The one way the system starts another program: fork, exec, wait.
//
// Whatever the caller's signal settings, the wait sees its own child: an
// ignored SIGCHLD or SA_NOCLDWAIT (as a web server or service manager may leave
// them) is undone for the length of the call and put back after, and the child
// starts with SIGCHLD at its default. Only standard input, output and error
// reach the program; every other descriptor is closed at exec.
#ifndef VEXA_PLATFORM_PROCESS_HPP
#define VEXA_PLATFORM_PROCESS_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace vexa::platform {

struct Command {
    // The program and its arguments. argv[0] is the program: see `program`.
    std::vector<std::string> argv;

    enum class Program {
        search,    // a bare name is found with find_program; a name with "/" is a real path, used as it is
        as_given,  // argv[0] is a real path, used as it is and never searched
        shell,     // argv holds one command line, run by "/bin/sh -c" as system() does; when
                   // simulated, the root's bin folders come first in its PATH
    };
    Program program = Program::search;

    // With Program::as_given, the real path executed when it differs from
    // argv[0] (a program that learns its own name from argv[0]); empty: argv[0].
    std::string file;

    // The child as a service is started: standard streams on "/dev/null", a
    // session of its own, "/" as working directory, an empty environment.
    bool detached = false;

    // Standard error goes to "/dev/null" (programs whose chatter has no reader).
    bool quiet = false;

    // Working directory of the child (real path); empty keeps the caller's.
    std::string directory;

    // When set, standard output is read into *output, at most output_limit bytes kept.
    std::string* output = nullptr;
    std::size_t output_limit = 1 << 20;
};

// Runs the command and waits for it. Returns the wait status as waitpid gives
// it; -1 with errno when the child could not be started or waited for (ECHILD:
// somebody else reaped it). A program that cannot be executed exits with 127
// (255 when detached, as the library's service starter has always reported).
int spawn(const Command& command);

// The common forms: a program from an argument vector (Program::search), its
// standard output read into *output when given; a command line through the shell.
int run(std::vector<std::string> argv, std::string* output = nullptr, std::size_t output_limit = 1 << 20);
int run_shell(const std::string& line);

// The exit status of a wait status; -1 for a child that did not exit by itself
// (killed by a signal) or a spawn that failed.
int exit_code(int wait_status);

// Joins an argument vector with single spaces: how a command is shown in logs.
std::string joined(const std::vector<std::string>& argv);

}  // namespace vexa::platform

#endif
