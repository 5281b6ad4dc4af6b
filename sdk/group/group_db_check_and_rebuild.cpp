/*
 * Checks an open group set against its source files, rebuilds the set when the check calls it
 * stale, and then reopens it through the caller's pointer. Returns 0 when the set is fresh, 1
 * after a reopen and -1 on any failure.
 */
#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

using namespace vexa::group;
using vexa::store_set::Verdict;

extern "C" int VEXAGroupDBCheckAndRebuild(PGROUP_DB* ppGroupDb) {
    if (ppGroupDb == nullptr || *ppGroupDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        const Verdict verdict = vexa::store_set::check(kGroupSet, *ppGroupDb);
        if (verdict == Verdict::failed) return -1;
        if (verdict == Verdict::fresh) return 0;
        // Only a stale verdict triggers the rebuild; every verdict other than failed or fresh
        // still goes on to the reopen below.
        if (verdict == Verdict::stale && VEXAGroupDBRebuild() != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBRebuild failed, vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        // A replaced set is only reopened; a failed reopen is reported by its code alone.
        if (VEXAGroupDBOpenFile(ppGroupDb, SZ_GROUP_DB_PREFIX) < 0) return -1;
        return 1;
    });
}
