/*
 * Lists the names of stored shares, filtered by kind, while holding the SMB file lock in shared
 * mode. The kind mask is checked first, then the default store is opened and closed around one
 * enumeration, and once the lock is taken it is released on every path.
 */
#include "share_internal.hpp"
#include "vexa/lock.h"
#include "vexa_private.h"

namespace {

// Returns 0 to keep a share and 1 to skip it. A local share is one that matches neither name test.
// Example: a mask with only SHARE_ENUM_USB keeps "usbshare3" and skips "satashare".
int kind_filter(const VEXASHARE* share, int kinds) {
    if (kinds < 1 || kinds > 7) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return 1;
    }
    const bool usb = vexa::share::is_usb_name(share->szName);
    const bool sata = vexa::share::is_sata_name(share->szName);
    const bool keep = ((kinds & SHARE_ENUM_USB) && usb) || ((kinds & SHARE_ENUM_SATA) && sata) ||
                      ((kinds & SHARE_ENUM_LOCAL) && !usb && !sata);
    return keep ? 0 : 1;
}

}  // namespace

extern "C" int VEXAShareEnum(PVLIBSzList* ppList, int kinds) {
    // Refused before the walk: a filter that skips every share would report
    // an empty list as a success.
    if (ppList == nullptr || *ppList == nullptr || kinds < 1 || kinds > 7) {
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
        result = VEXAShareDBEnumInternal(handle, ppList, nullptr, kind_filter, nullptr, nullptr, kinds);
        VEXAShareDBClose(handle);
    }
    // An unlock failure is recorded but leaves the result unchanged.
    if (VLIBFileUnlock(LK_SMB) != 0) VLIB_ERR(ERR_UNLOCK_FAILED);
    return result;
}
