#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

#include "vexa/platform/platform.hpp"
#include "vexa/platform/process.hpp"
#include "vexa/proc.h"
#include "vexa_private.h"

namespace {

constexpr int kMaxArguments = 4;

// The program's exit status; 0 when somebody else reaped the child before our
// wait; -1 when it could not be started or was killed by a signal.
int run_detached(std::vector<std::string> argv) {
    vexa::platform::Command command;
    command.argv = std::move(argv);
    command.program = vexa::platform::Command::Program::as_given;
    command.detached = true;
    const int status = vexa::platform::spawn(command);
    if (status == -1) return errno == ECHILD ? 0 : -1;
    return vexa::platform::exit_code(status);
}

}  // namespace

extern "C" int VLIBProcExec(const char* path, ...) {
    if (!path) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const char* arguments[kMaxArguments] = {};
    va_list args;
    va_start(args, path);
    for (auto& arg : arguments) {
        arg = va_arg(args, const char*);
        if (!arg) break;
    }
    va_end(args);
    return vexa::guarded(-1, [&] {
        // The program is named by its system path, and it is also its argument 0.
        std::vector<std::string> argv{vexa::platform::path(path)};
        for (const char* arg : arguments) {
            if (!arg) break;
            argv.emplace_back(arg);
        }
        const int result = run_detached(std::move(argv));
        if (result == -1) VLIB_ERR(ERR_EXEC_FAILED);
        return result;
    });
}
