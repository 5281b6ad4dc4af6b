// The system account files as the C library reads and writes them. They are
// read from the files themselves (the root's "/etc/passwd" and "/etc/group"),
// never through the name service, so the accounts the migration sees are the
// ones it edits.
#ifndef UPDATER_MIGRATION_ACCOUNTS_HPP
#define UPDATER_MIGRATION_ACCOUNTS_HPP

#include <grp.h>
#include <pwd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "vexa/support/shown.hpp"

namespace migration {

using vexa::shown;  // log lines show names read from account files this way

inline constexpr const char* kPasswdFile = "/etc/passwd";
inline constexpr const char* kGroupFile = "/etc/group";
inline constexpr const char* kShadowFile = "/etc/shadow";

// The line buffer of one account entry; a longer entry is a read error.
inline constexpr std::size_t kAccountLineSize = 4096;

enum class Lookup { found, missing, failed };

// Looks a group up by name; stores its id in *gid when found and gid is given.
// A missing group file holds no group.
Lookup lookup_group(std::string_view name, gid_t* gid = nullptr);

// Looks a user up by name; stores its id in *uid when found and uid is given.
// A missing password file holds no user.
Lookup lookup_user(std::string_view name, uid_t* uid = nullptr);

// Walks the password entries of an open password file from its current
// position, calling visit for each until it returns false. True when the walk
// reached the end of the file (or was stopped by visit) without a read error.
bool walk_users(FILE* passwd, const std::function<bool(const struct passwd&)>& visit);

// Writes one entry in the password-file form. True on success.
bool write_user(FILE* out, const struct passwd& entry);

// Old firmware may have no "/etc/vexauser.conf", and the user database cannot
// be built without one: creates it empty (mode 0644) when it is missing.
// True when the file is there afterwards.
bool ensure_user_attribute_file();

// True when text holds a byte below 0x20: written into a line of an account
// file it would split the line or forge another entry.
bool has_control_byte(std::string_view text);

}  // namespace migration

#endif
