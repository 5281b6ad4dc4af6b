#include "vexa/share.h"
#include "vexa_private.h"

extern "C" PVEXASHAREDB VEXAShareDBOpenDefault(void) {
    PVEXASHAREDB handle = nullptr;
    const int opened = VEXAShareDBOpen(&handle, SZF_SHARE_DB);
    if (opened < 0) return nullptr;
    if (opened == 0) {
        // A failed check leaves the store as it was, still usable; only a
        // handle that lost its store is no handle.
        (void)VEXAShareDBCheckAndRebuild(&handle);
        if (handle->pDb == nullptr) {
            VEXAShareDBClose(handle);
            return nullptr;
        }
    }
    return handle;
}
