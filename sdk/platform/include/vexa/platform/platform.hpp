// The platform layer: the only code that touches the kernel or maps a system
// path. With VEXA_ROOT set to a directory the whole system lives under it, and
// the kernel services the appliance has are answered by the files of the
// simulated appliance there (docs/simulation.md).
//
// Private to the project: the library, the updater and the tools link it; it
// is not part of the installed interface.
#ifndef VEXA_PLATFORM_PLATFORM_HPP
#define VEXA_PLATFORM_PLATFORM_HPP

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::platform {

// The root directory without a trailing "/": empty when the system is the real one.
std::string root();

// True when VEXA_ROOT names a directory other than "/".
bool simulated();

// Maps an absolute system path under the root ("/etc/passwd" ->
// "<root>/etc/passwd"); relative paths are returned unchanged. Every system
// path is mapped exactly once, where a file is opened or a command line built:
// what goes in is always the appliance's own view.
[[nodiscard]] std::string path(std::string_view system_path);

// The appliance's view of a real path the kernel reported (getcwd, the
// program's own path): the root taken off. Empty when the path does not lie
// under the root, so it has no name on the simulated appliance.
[[nodiscard]] std::optional<std::string> system_view(std::string_view real_path);

// Where a program named without a directory is found: the root's bin, sbin,
// usr/bin and usr/sbin first when simulated, then the PATH. A name with a "/"
// is returned as it is. Returns the name unchanged when nothing is found.
std::string find_program(std::string_view name);

// Kernel service 401: the board-flags word. Returns 0, or -1 with errno.
[[nodiscard]] int board_flags(std::uint32_t* word);

// Kernel service 405: allocate (1) or free (0) the flash driver's transfer
// buffer. Returns 0, or -1 with errno (ENOSYS when the kernel has no such service).
[[nodiscard]] int flash_buffer(int allocate);

// Seconds since boot. Returns 0, or -1 with errno.
[[nodiscard]] int uptime(long* seconds);

// Bytes available to an unprivileged user on the file system holding
// system_path (statfs). A simulated appliance may name the figure in
// "<root>/sys/vexa/free_bytes", one "PATH BYTES" line per path. 0, or -1 with errno.
[[nodiscard]] int available_bytes(std::string_view system_path, std::uint64_t* bytes);

// Appends one line to the simulation's request log ("<root>/sys/vexa/requests.log").
void log_request(std::string_view line);

// The system log: syslog(3), or with VEXA_SYSLOG naming a file, one line
// "<priority> <message>\n" appended there. errno is kept for "%m".
void write_syslog(int priority, const char* format, va_list args);

}  // namespace vexa::platform

#endif
