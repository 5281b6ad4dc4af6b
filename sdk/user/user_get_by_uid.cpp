#include <sys/file.h>

#include "group/group_internal.hpp"
#include "user_internal.hpp"
#include "vexa/lock.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserGetByUid(int uid, PVEXAUSER* ppUser) {
    if (ppUser == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        vexa::group::OpLock lock(LK_PW, LOCK_SH);
        if (!lock.held()) return -1;
        int result = -1;
        if (PUSER_DB set = VEXAUserDBOpen()) {
            if (const auto name = vexa::user::get_text(set->pPWDUID, vexa::user::uid_key(uid)))
                result = VEXAUserDBGet(set, name->c_str(), ppUser);
            else
                VLIB_ERR(ERR_USER_NOT_FOUND);
            VEXAUserDBClose(set);
        } else {
            VLIB_ERR(ERR_OPEN_FAILED);
        }
        if (!lock.release()) return -1;
        return result;
    });
}
