/*
 * Closes the stores of a group set and frees the set, so the pointer must not be used afterwards.
 */
#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

extern "C" int VEXAGroupDBClose(PGROUP_DB pGroupDb) {
    if (pGroupDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    vexa::group::close_set(pGroupDb);
    return 0;
}
