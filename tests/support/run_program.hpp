// Runs a built program in a child process and collects what it did.
#ifndef VEXA_TESTS_RUN_PROGRAM_HPP
#define VEXA_TESTS_RUN_PROGRAM_HPP

#include <string>
#include <vector>

#include "vexa/platform/process.hpp"

namespace vexa::test {

struct ProgramResult {
    int exit_code = -1;  // -1 when killed by a signal or not started
    std::string out;
};

// Executes file (a real path, never searched or mapped) with argv (argv[0]
// included) in the current environment, in cwd when given, standard output
// captured. Standard error goes nowhere: the programs the updater starts (dd)
// talk there, and what a run has to say is in its log files.
inline ProgramResult run_program(const std::string& file, const std::vector<std::string>& args,
                                 const std::string& cwd = "") {
    ProgramResult result;
    vexa::platform::Command command;
    command.argv = args;
    command.file = file;
    command.program = vexa::platform::Command::Program::as_given;
    command.quiet = true;
    command.directory = cwd;
    command.output = &result.out;
    result.exit_code = vexa::platform::exit_code(vexa::platform::spawn(command));
    return result;
}

}  // namespace vexa::test

#endif
