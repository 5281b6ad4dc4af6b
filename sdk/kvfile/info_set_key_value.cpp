/*
 * Sets one key in SZF_VEXA_INFO, using SZ_KV_LINE_FORMAT, while the LK_VEXAINFO named lock is
 * held. Any result but 1 becomes -1; success returns what releasing the lock returns.
 */
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/support/named_lock.hpp"
#include "vexa_private.h"

extern "C" int VEXAINFOSetKeyValue(const char* key, const char* value) {
    if (!key || !value) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    vexa::NamedLock lock(LK_VEXAINFO);
    if (!lock.held()) return -1;
    if (VLIBFileSetKeyValue(SZF_VEXA_INFO, key, value, SZ_KV_LINE_FORMAT) != 1) return -1;
    return lock.release();
}
