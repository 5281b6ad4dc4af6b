/*
 * Reads one share record by name from the default store under the SMB file lock taken in shared
 * mode. The store is closed and the lock released before the VEXAShareDBGet result is returned.
 */
#include "vexa/lock.h"
#include "vexa/share.h"
#include "vexa_private.h"

extern "C" int VEXAShareGet(const char* szName, PVEXASHARE* ppShare) {
    if (szName == nullptr || ppShare == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (VLIBFileLock(LK_SMB | LOCK_SH | LOCK_NB, 5) != 0) {
        VLIB_ERR(ERR_LOCK_FAILED);
        return -1;
    }
    int result = -1;
    PVEXASHAREDB handle = VEXAShareDBOpenDefault();
    if (handle == nullptr) {
        VLIB_ERR(ERR_OPEN_FAILED);
    } else {
        result = VEXAShareDBGet(handle, szName, ppShare);
        VEXAShareDBClose(handle);
    }
    // An unlock failure is recorded in the error state but does not change the result.
    if (VLIBFileUnlock(LK_SMB) != 0) VLIB_ERR(ERR_UNLOCK_FAILED);
    return result;
}
