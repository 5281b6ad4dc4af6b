#include "user_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

extern "C" int VEXAUserDBRebuild(void) {
    return vexa::guarded(-1, [&] {
        // Every process still holding the live files is told to reopen.
        vexa::store_set::mark_replaced(kUserSet, "VEXAUserDBOpenFile(&pUserDbOld)");
        // A fresh set, built in a directory of this process and moved into
        // place store by store; never one another process left behind.
        PUSER_DB fresh = vexa::store_set::create_set(kUserSet, SZ_USER_DB_PREFIX);
        if (fresh == nullptr) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        close_set(fresh);
        return 0;
    });
}
