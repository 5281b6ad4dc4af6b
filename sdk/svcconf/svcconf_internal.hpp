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

// Creates file (a real path) holding exactly content: written into a unique
// temporary file beside it, given owner and mode, flushed and synced, then
// linked into place only if nothing is there yet. The file never exists with
// other permissions or partial content. Created::exists when another file
// took the name first (it is left alone).
[[nodiscard]] Created create_exclusive(const std::string& file, std::string_view content, const NewFile& how);

}  // namespace vexa::svcconf

#endif
