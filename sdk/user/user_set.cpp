/*
 * Stores one user record by passing a one-element batch to VEXAUserSetList: a null szOldName adds
 * an account, otherwise it names the account to update.
 */
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserSet(const char* szOldName, const VEXAUSER* pUser) {
    if (pUser == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    const char* old_names[1] = {szOldName};
    const PVEXAUSER users[1] = {const_cast<PVEXAUSER>(pUser)};
    return VEXAUserSetList(old_names, users, 1);
}
