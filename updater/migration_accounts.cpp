#include "migration_accounts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "vexa/support/raii.hpp"
#include "vexa/platform/platform.hpp"

namespace migration {

namespace {

// A group may list every account of the appliance: its line can be far
// longer than a user's.
constexpr std::size_t kLongestGroupLine = std::size_t{16} << 20;

// Walks the group entries of the group file until visit returns false.
// True when the walk ended without a read error.
bool walk_groups(FILE* group, const std::function<bool(const struct group&)>& visit) {
    std::vector<char> buffer(kAccountLineSize);
    struct group entry {};
    struct group* result = nullptr;
    for (;;) {
        const int error = fgetgrent_r(group, &entry, buffer.data(), buffer.size(), &result);
        // The C library puts the stream back to the start of a line that did not fit.
        if (error == ERANGE && buffer.size() < kLongestGroupLine) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == ENOENT) return !std::ferror(group);
        if (error != 0 || !result) return false;
        if (!visit(entry)) return true;
    }
}

// Opens a system account file for reading; a missing file is an empty one.
// Returns false on any other failure to open.
bool open_account_file(const char* system_path, vexa::UniqueFile* file) {
    const std::string name = vexa::platform::path(system_path);
    file->reset(std::fopen(name.c_str(), "re"));
    return *file || errno == ENOENT;
}

}  // namespace

Lookup lookup_group(std::string_view name, gid_t* gid) {
    vexa::UniqueFile file;
    if (!open_account_file(kGroupFile, &file)) return Lookup::failed;
    if (!file) return Lookup::missing;
    bool found = false;
    const bool read = walk_groups(file.get(), [&](const struct group& entry) {
        if (!entry.gr_name || name != entry.gr_name) return true;
        if (gid) *gid = entry.gr_gid;
        found = true;
        return false;
    });
    if (found) return Lookup::found;
    return read ? Lookup::missing : Lookup::failed;
}

Lookup lookup_user(std::string_view name, uid_t* uid) {
    vexa::UniqueFile file;
    if (!open_account_file(kPasswdFile, &file)) return Lookup::failed;
    if (!file) return Lookup::missing;
    bool found = false;
    const bool read = walk_users(file.get(), [&](const struct passwd& entry) {
        if (!entry.pw_name || name != entry.pw_name) return true;
        if (uid) *uid = entry.pw_uid;
        found = true;
        return false;
    });
    if (found) return Lookup::found;
    return read ? Lookup::missing : Lookup::failed;
}

bool walk_users(FILE* passwd, const std::function<bool(const struct passwd&)>& visit) {
    std::vector<char> buffer(kAccountLineSize);
    struct passwd entry {};
    struct passwd* result = nullptr;
    for (;;) {
        const int error = fgetpwent_r(passwd, &entry, buffer.data(), buffer.size(), &result);
        if (error == ENOENT) return !std::ferror(passwd);
        if (error != 0 || !result) return false;
        if (!visit(entry)) return true;
    }
}

bool write_user(FILE* out, const struct passwd& entry) { return putpwent(&entry, out) == 0; }

bool has_control_byte(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

bool ensure_user_attribute_file() {
    const std::string name = vexa::platform::path("/etc/vexauser.conf");
    const vexa::UniqueFd fd{open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    return fd || errno == EEXIST;
}

}  // namespace migration
