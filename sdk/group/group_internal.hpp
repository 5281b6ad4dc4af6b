// What the group database functions share: the table of the three stores,
// keys, line formats, the creation of a fresh store set, sync times, and the
// lock holder of the public operations. Store reads and writes as text and
// upper-cased keys are those of the user database.
#ifndef VEXA_GROUP_INTERNAL_HPP
#define VEXA_GROUP_INTERNAL_HPP

#include <sys/types.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "user/user_internal.hpp"
#include "vexa/bdb.h"
#include "vexa/group.h"

namespace vexa::group {

using vexa::user::delete_text;
using vexa::user::get_text;
using vexa::user::has_control;
using vexa::user::is_domain_name;
using vexa::user::put_text;
using vexa::user::split;
using vexa::user::upper_key;

// One store of a set: its suffix, its text file, whether keys may repeat.
struct StoreSpec {
    const char* suffix;
    const char* source;
    int allow_dup;
    PVEXABDB GROUP_DB::*member;
};

// In the order the set is opened and checked: name, gid, desc.
extern const std::array<StoreSpec, 3> kStores;

// Upper-casing buffers: building and setting, looking up, domain groups.
constexpr int kSetKeyBuffer = 129;
constexpr int kGetKeyBuffer = 128;
constexpr int kDomainKeyBuffer = 256;

constexpr const char* kGidIndexPrefix = "#$" SZK_GROUP_GID_INDEX "$";

// "%06d" of a gid.
inline std::string gid_key(int gid) { return vexa::user::uid_key(gid); }

// The group line: plain below GROUP_GID_FIRST, framed by "nobody" entries
// from there on (the system's own tools expect a group of that range never to
// have an empty member field).
std::string format_line(const std::string& name, int gid, const std::vector<std::string>& members);

// True when the name, as a key of the stores, is exactly "USERS".
bool is_users(std::string_view name);

// Closes the stores a set holds and frees it.
void close_set(PGROUP_DB set);
// Opens one existing store of a set.
PVEXABDB open_existing(const std::string& prefix, const StoreSpec& spec);
// Builds a complete set in a directory private to this process, fills it from
// the text files and moves it to prefix + suffix; the open set, or null.
PGROUP_DB create_set(const std::string& prefix);
// True when the store file at the system path is no longer the open file.
bool replaced(PVEXABDB store, const std::string& system_path);

// The number of the gid-index line of an open "/etc/group", or -1.
int gid_index(FILE* in);

// Holds the named locks of a public operation; release() reports whether
// they could be given back (ERR_UNLOCK_FAILED otherwise).
class OpLock {
public:
    OpLock(int bits, int mode);
    ~OpLock();
    OpLock(const OpLock&) = delete;
    OpLock& operator=(const OpLock&) = delete;
    [[nodiscard]] bool held() const { return held_; }
    [[nodiscard]] bool release();

private:
    int bits_;
    bool held_;
};

// Brings the share store up to date with smb.conf before a rename: a store
// rebuilt after the accounts changed would check its user lists against the
// new names and drop the old ones (an "invalid users" entry among them).
void refresh_share_store();

// Owns an open group set.
struct SetCloser {
    PGROUP_DB set = nullptr;
    ~SetCloser() { close_set(set); }
};

}  // namespace vexa::group

#endif
