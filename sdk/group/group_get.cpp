/*
 * Looks a group up by its upper-cased name and returns it unpacked in *ppGroup. It takes shared
 * locks and opens the set, which may check and rebuild it. It then reads the name store, closes
 * the set and releases the locks.
 */
#include <sys/file.h>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa/lock.h"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXAGroupGet(const char* szName, PVEXAGROUP* ppGroup) {
    if (szName == nullptr || ppGroup == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        const auto key = upper_key(szName, kGetKeyBuffer);
        if (!key) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s.", VEXA_SOURCE, __LINE__, szName);
            return -1;
        }
        OpLock lock(LK_PW | LK_GR, LOCK_SH);
        if (!lock.held()) return -1;
        int result = -1;
        {
            // The set is closed when this block ends, before the locks are given back.
            SetCloser set{VEXAGroupDBOpen()};
            if (set.set == nullptr) {
                VLIB_ERR(ERR_OPEN_FAILED);
            } else if (const auto line = get_text(set.set->pGRPName, *key); !line) {
                if (VLIBErrGet() == ERR_NOT_FOUND) VLIB_ERR(ERR_GROUP_NOT_FOUND);
            } else if (VEXAGroupDBUnpack(line->c_str(), ppGroup) != 0) {
                VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBUnpack failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           VLIBErrGet());
            } else {
                result = 0;
            }
        }
        // A failed unlock turns even a group that was found into -1.
        if (!lock.release()) return -1;
        return result;
    });
}
