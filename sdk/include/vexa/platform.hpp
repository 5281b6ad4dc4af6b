// The platform layer: the only code that touches the kernel or names a system
// path directly. With VEXA_ROOT set to a directory the whole system lives under
// it, and the kernel services the appliance has are answered by the files of
// the simulated appliance there (docs/simulation.md).
#ifndef VEXA_PLATFORM_HPP
#define VEXA_PLATFORM_HPP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::platform {

// The root directory without a trailing "/": empty when the system is the real one.
std::string root();

// True when VEXA_ROOT names a directory other than "/".
bool simulated();

// Maps an absolute system path under the root ("/etc/passwd" -> "<root>/etc/passwd").
// Relative paths, and paths already under the root (real paths such as the
// working directory), are returned unchanged.
std::string path(std::string_view system_path);

// Where a program named without a directory is found: the root's bin, sbin,
// usr/bin and usr/sbin first when simulated, then the PATH. A name with a "/"
// is mapped with path(). Returns the name unchanged when nothing is found.
std::string find_program(std::string_view name);

// Runs a program from an argument vector, without a shell. argv[0] is looked up
// with find_program. Returns the wait status as system() would (-1 when the
// child could not be started; 127 << 8 when the program could not be run).
int run(const std::vector<std::string>& argv);

// Runs a program from an argument vector, as run(), with its standard output
// read into *output (at most limit bytes kept). Returns the wait status or -1.
int run_capture(const std::vector<std::string>& argv, std::string* output, std::size_t limit);

// Runs a command line through "/bin/sh -c" as system() does. When simulated,
// the root's bin folders come first in the command's PATH.
int shell(const std::string& command);

// Kernel service 401: the board-flags word. Returns 0, or -1 with errno.
int board_flags(std::uint32_t* word);

// Kernel service 405: allocate (1) or free (0) the flash driver's transfer
// buffer. Returns 0, or -1 with errno (ENOSYS when the kernel has no such service).
int flash_buffer(int allocate);

// Seconds since boot. Returns 0, or -1 with errno.
int uptime(long* seconds);

// Bytes available to an unprivileged user on the file system holding
// system_path (statfs). A simulated appliance may name the figure in
// "<root>/sys/vexa/free_bytes", one "PATH BYTES" line per path. 0, or -1 with errno.
int available_bytes(std::string_view system_path, std::uint64_t* bytes);

// Appends one line to the simulation's request log ("<root>/sys/vexa/requests.log").
void log_request(std::string_view line);

}  // namespace vexa::platform

#endif
