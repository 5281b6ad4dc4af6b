#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa_private.h"

extern "C" int VEXAINFOSetKeyValue(const char* key, const char* value) {
    if (!key || !value) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (VLIBFileLock(LK_VEXAINFO | LOCK_EX | LOCK_NB, 5) != 0) return -1;
    if (VLIBFileSetKeyValue(SZF_VEXA_INFO, key, value, SZ_KV_LINE_FORMAT) != 1) {
        VLIBFileUnlock(LK_VEXAINFO);
        return -1;
    }
    return VLIBFileUnlock(LK_VEXAINFO) == 0 ? 0 : -1;
}
