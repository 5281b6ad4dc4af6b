/*
 * Picks an unused gid from the gid store within the range kGidIndex sets, and returns -1 on
 * failure.
 */
#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

extern "C" int VEXAGroupGetFreeGid(PGROUP_DB pGroupDb) {
    if (pGroupDb == nullptr || pGroupDb->pGRPGID == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return vexa::store_set::free_id(pGroupDb->pGRPGID, vexa::group::kGidIndex); });
}
