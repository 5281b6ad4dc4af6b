#include "user_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;
using vexa::store_set::Verdict;

extern "C" int VEXAUserDBCheckAndRebuild(PUSER_DB* ppUserDb) {
    if (ppUserDb == nullptr || *ppUserDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        const Verdict verdict = vexa::store_set::check(kUserSet, *ppUserDb);
        if (verdict == Verdict::failed) return -1;
        if (verdict == Verdict::fresh) return 0;
        if (verdict == Verdict::stale && VEXAUserDBRebuild() != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAUserDBRebuild failed, vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        // The replaced files were marked before they were moved away; this
        // set's handles now name the new files and are only closed.
        if (VEXAUserDBOpenFile(ppUserDb, SZ_USER_DB_PREFIX) < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAUserDBOpenFile() Error, VLIBError=(0x%04X)", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        return 1;
    });
}
