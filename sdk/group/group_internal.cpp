/*
 * Defines the group set's shared descriptions, the line formatter and the lock holder used by the
 * public operations. OpLock asks for its locks with LOCK_NB when it is constructed and gives them
 * back through release or in its destructor.
 */
#include "group_internal.hpp"

#include <sys/file.h>

#include "vexa/lock.h"
#include "vexa/platform/platform.hpp"
#include "vexa/share.h"
#include "vexa_private.h"

namespace vexa::group {

const std::array<StoreSpec, 3> kStores = {{
    {SZ_GROUP_DB_NAME, SZF_GROUP, 0644, 0, &GROUP_DB::pGRPName},
    {SZ_GROUP_DB_GID, SZF_GROUP, 0644, 1, &GROUP_DB::pGRPGID},
    {SZ_GROUP_DB_DESC, SZF_GROUP_DESC, 0644, 0, &GROUP_DB::pGRPDesc},
}};

const vexa::store_set::Description<GROUP_DB> kGroupSet = {SZ_GROUP_DB_PREFIX, kStores, &GROUP_DB::pGRPGID,
                                                          VEXAGroupDBBuild};

// A file without any group yet is no failure: the next gid is the first.
const vexa::store_set::IdIndex kGidIndex = {
    SZK_GROUP_CURRENT_GID, CB_GROUP_CURRENT_GID, SZF_GROUP, "#$" SZK_GROUP_GID_INDEX "$",
    GROUP_GID_FIRST, GROUP_GID_LAST, GROUP_GID_FIRST + 1, GROUP_GID_LAST,
    true, ERR_NO_FREE_GID,
};

std::string format_line(const std::string& name, int gid, const std::vector<std::string>& members) {
    std::string joined;
    for (const std::string& member : members) {
        if (!joined.empty()) joined += ',';
        joined += member;
    }
    std::string line = name + ":x:" + std::to_string(gid) + ":";
    // For example, gid 70000 with members a and b gives "name:x:70000:nobody,a,b,nobody", and with
    // no members gives "name:x:70000:nobody,nobody". A gid of -1 casts to a very large unsigned
    // value, so it needs its own test.
    if (static_cast<unsigned>(gid) >= GROUP_GID_FIRST && gid != -1)
        line += joined.empty() ? "nobody,nobody" : "nobody," + joined + ",nobody";
    else
        line += joined;
    return line;
}

bool is_users(std::string_view name) { return name == "USERS"; }

void refresh_share_store() {
    if (PVEXASHAREDB shares = VEXAShareDBOpenDefault()) VEXAShareDBClose(shares);
}

OpLock::OpLock(int bits, int mode) : bits_(bits), held_(VLIBFileLock(bits | mode | LOCK_NB, 5) == 0) {
    if (!held_) VLIB_ERR(ERR_LOCK_FAILED);
}

OpLock::~OpLock() {
    if (held_) VLIBFileUnlock(bits_);
}

bool OpLock::release() {
    // A second release does nothing, and held_ is cleared before unlocking, so the destructor does
    // not repeat a failed unlock.
    if (!held_) return true;
    held_ = false;
    if (VLIBFileUnlock(bits_) == 0) return true;
    VLIB_ERR(ERR_UNLOCK_FAILED);
    return false;
}

}  // namespace vexa::group
