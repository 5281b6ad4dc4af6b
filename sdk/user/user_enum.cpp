/*
 * Appends user names to the caller's list by kind. With USER_ENUM_DOMAIN_USED, domain users in use
 * are pushed first. Then, under a shared LK_PW lock, each account the walk reports whose type
 * matches flags is appended. Returns how many names were added, or -1.
 */
#include <sys/file.h>

#include "group/group_internal.hpp"
#include "useropr_internal.hpp"
#include "vexa/lock.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserEnum(PVLIBSzList* ppList, int flags) {
    constexpr int kAll = USER_ENUM_LOCAL | USER_ENUM_DOMAIN | USER_ENUM_DOMAIN_USED;
    // *ppList must already exist, and flags must name at least one of the three kinds.
    if (ppList == nullptr || *ppList == nullptr || (flags & kAll) == 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        int count = 0;
        if (flags & USER_ENUM_DOMAIN_USED) {
            count = VEXAUserPushDUserUsed(ppList);
            if (count < 0) return -1;
        }
        vexa::group::OpLock lock(LK_PW, LOCK_SH);
        if (!lock.held()) return -1;
        PUSER_DB set = VEXAUserDBOpen();
        if (set == nullptr) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        bool inserted = true;
        const bool read = vexa::useropr::walk_accounts(set, [&](int type, const vexa::useropr::NameUid& account) {
            // Accounts of kinds not asked for are skipped while the walk continues.
            if ((type & flags) == 0) return true;
            if (VLIBSzListInsert(ppList, static_cast<int>((*ppList)->nItem), account.name.c_str()) < 0) {
                VLIB_ERR(ERR_ENUM_FAILED);
                inserted = false;
                return false;
            }
            ++count;
            return true;
        });
        VEXAUserDBClose(set);
        // A failed unlock fails the whole call, even after a complete walk.
        if (!lock.release()) return -1;
        return read && inserted ? count : -1;
    });
}
