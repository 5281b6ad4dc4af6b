/*
 * Lists the local user accounts as a malloc'd linked list, read under a shared LK_PW lock, and
 * returns how many there are. Nodes are appended through a tail pointer, so the list keeps the
 * order in which walk_accounts yields accounts. On any failure the partial list is freed and
 * *ppHead stays null. After a success the caller frees the list with VEXALocalUserInfoFree.
 */
#include <sys/file.h>

#include <cstdlib>
#include <cstring>

#include "group/group_internal.hpp"
#include "useropr_internal.hpp"
#include "vexa/lock.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXALocalUserInfoEnum(PVEXALOCALUSERINFO* ppHead) {
    if (ppHead == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    *ppHead = nullptr;
    PVEXALOCALUSERINFO head = nullptr;
    PVEXALOCALUSERINFO* tail = &head;
    const int count = vexa::guarded(-1, [&] {
        vexa::group::OpLock lock(LK_PW, LOCK_SH);
        if (!lock.held()) return -1;
        PUSER_DB set = VEXAUserDBOpen();
        if (set == nullptr) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        int n = 0;
        bool listed = true;
        const bool read = vexa::useropr::walk_accounts(set, [&](int type, const vexa::useropr::NameUid& account) {
            // Accounts of other types are skipped; skipping them is not an error.
            if (type != USER_ENUM_LOCAL) return true;
            auto* node = static_cast<PVEXALOCALUSERINFO>(std::calloc(1, sizeof(VEXALOCALUSERINFO)));
            char* name = strdup(account.name.c_str());
            if (node == nullptr || name == nullptr) {
                std::free(node);
                std::free(name);
                VLIB_ERR(ERR_OUT_OF_MEMORY);
                listed = false;
                return false;
            }
            node->uid = account.uid;
            node->gid = account.gid;
            node->szName = name;
            *tail = node;
            tail = &node->pNext;
            ++n;
            return true;
        });
        VEXAUserDBClose(set);
        // A failed unlock fails the whole call, even after a complete read.
        if (!lock.release()) return -1;
        return read && listed ? n : -1;
    });
    if (count < 0) {
        VEXALocalUserInfoFree(head);
        return -1;
    }
    *ppHead = head;
    return count;
}
