/*
 * Works like VEXAUserGetValidUserList but takes one comma-separated string and the caller's open
 * sets. The group set may be null. "a,,b" splits into "a", "" and "b".
 */
#include "user_internal.hpp"
#include "useropr_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserGetValidUserList2(const char* szList, char** ppBuf, int* pcbBuf, PGROUP_DB pGroupDb,
                                         PUSER_DB pUserDb) {
    if (szList == nullptr || ppBuf == nullptr || pcbBuf == nullptr || pUserDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        const auto list = vexa::useropr::valid_user_list(vexa::user::split(szList, ','), pGroupDb, pUserDb);
        if (!list || !vexa::useropr::copy_out(*list, ppBuf, pcbBuf)) return -1;
        return 0;
    });
}
