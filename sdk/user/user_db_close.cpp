/*
 * Public entry that closes a user set; only a null set fails.
 */
#include "user_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserDBClose(PUSER_DB pUserDb) {
    if (pUserDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    vexa::user::close_set(pUserDb);
    return 0;
}
