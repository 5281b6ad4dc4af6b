// What the group database functions share: the description of the set of
// three stores and of its gid range, keys, line formats, and the lock holder
// of the public operations. Store reads and writes as text and upper-cased
// keys are those of the user database.
#ifndef VEXA_GROUP_INTERNAL_HPP
#define VEXA_GROUP_INTERNAL_HPP

#include <array>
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

using StoreSpec = vexa::store_set::Store<GROUP_DB>;

// In the order the set is opened, checked and renamed: name, gid, desc.
extern const std::array<StoreSpec, 3> kStores;
extern const vexa::store_set::Description<GROUP_DB> kGroupSet;
// "#CURRENT_GID", the index line of /etc/group, gids 65536 to 196607.
extern const vexa::store_set::IdIndex kGidIndex;

// Upper-casing buffers: building and setting, looking up, domain groups.
constexpr int kSetKeyBuffer = 129;
constexpr int kGetKeyBuffer = 128;
constexpr int kDomainKeyBuffer = 256;

// "%06d" of a gid.
inline std::string gid_key(int gid) { return vexa::user::uid_key(gid); }

// The group line: plain below GROUP_GID_FIRST, framed by "nobody" entries
// from there on (the system's own tools expect a group of that range never to
// have an empty member field).
std::string format_line(const std::string& name, int gid, const std::vector<std::string>& members);

// True when the name, as a key of the stores, is exactly "USERS".
bool is_users(std::string_view name);

// Closes the stores a set holds and frees it.
inline void close_set(PGROUP_DB set) { vexa::store_set::close_set(kGroupSet, set); }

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
