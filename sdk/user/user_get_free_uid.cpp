/*
 * Returns a free uid from the set's uid store, searched according to kUidIndex, or -1.
 */
#include "user_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserGetFreeUid(PUSER_DB pUserDb) {
    if (pUserDb == nullptr || pUserDb->pPWDUID == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return vexa::store_set::free_id(pUserDb->pPWDUID, vexa::user::kUidIndex); });
}
