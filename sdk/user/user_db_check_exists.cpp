/*
 * Reports whether a user name is in the set's name store, optionally copying the name as written,
 * and fails with ERR_USER_NOT_FOUND otherwise.
 */
#include "user_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserDBCheckExists(PUSER_DB pUserDb, const char* szKey, int cbKey, char* szOut, int cbOut) {
    if (pUserDb == nullptr || szKey == nullptr || cbKey <= 0 || (szOut != nullptr && cbOut <= 0)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        return vexa::store_set::check_exists(pUserDb->pPWDName, szKey, cbKey, szOut, cbOut, ERR_USER_NOT_FOUND);
    });
}
