/*
 * Checks that a set pointer and a non-empty prefix were given, then opens the user store set under
 * that prefix through store_set::open_file and returns its result, or -1.
 */
#include <string>

#include "user_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

extern "C" int VEXAUserDBOpenFile(PUSER_DB* ppUserDb, const char* szPrefix) {
    if (ppUserDb == nullptr || szPrefix == nullptr || *szPrefix == '\0') {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return vexa::store_set::open_file(kUserSet, ppUserDb, szPrefix); });
}
