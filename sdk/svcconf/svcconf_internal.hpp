// What the service settings files share: creating a missing file whole and
// exclusively, and the test for text that may become a line of such a file.
#ifndef VEXA_SVCCONF_INTERNAL_HPP
#define VEXA_SVCCONF_INTERNAL_HPP

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vexa::svcconf {

// True when text holds a byte below 0x20 (a line break would split a line
// of a service file and let one value forge another line). Null is not refused.
[[nodiscard]] bool has_control_byte(const char* text);

enum class Created { done, exists, failed_open, failed_write };

struct NewFile {
    mode_t mode = 0644;
    // When set, the new file is given this owner and group before it appears.
    bool set_owner = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Creates file (a real path) holding exactly content: written into its
// rewrite file "<file>.rewrite" (readable by its writer alone), given owner
// and mode, flushed and synced, then linked into place only if nothing is
// there yet. The file never exists with other permissions or partial
// content. Created::exists when another file took the name first (it is
// left alone).
[[nodiscard]] Created create_exclusive(const std::string& file, std::string_view content, const NewFile& how);

// A daemon's pid file. `pid` is the process id it names, or 0 when its text
// is anything but decimal digits with white space around them (a damaged
// file signals nobody). `error` is errno of a failed open or read; an empty
// file counts as a failed read.
struct PidFile {
    enum class State { missing, open_failed, read_failed, read } state = State::missing;
    pid_t pid = 0;
    int error = 0;
};

// Reads the pid file at system_path (the root applied here).
[[nodiscard]] PidFile read_pid_file(const char* system_path);

// The process id of a pid file's text; 0 for anything that is not one.
[[nodiscard]] pid_t parse_pid(std::string_view text);

}  // namespace vexa::svcconf

#endif
