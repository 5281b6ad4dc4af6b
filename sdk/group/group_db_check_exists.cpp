/*
 * Looks a key up in the name store of a set and reports a missing key as ERR_GROUP_NOT_FOUND.
 * szOut may be null, but when it is given, cbOut must be positive.
 */
#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

extern "C" int VEXAGroupDBCheckExists(PGROUP_DB pGroupDb, const char* szKey, int cbKey, char* szOut, int cbOut) {
    if (pGroupDb == nullptr || szKey == nullptr || cbKey <= 0 || (szOut != nullptr && cbOut <= 0)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        return vexa::store_set::check_exists(pGroupDb->pGRPName, szKey, cbKey, szOut, cbOut, ERR_GROUP_NOT_FOUND);
    });
}
