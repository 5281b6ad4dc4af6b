#include <sys/file.h>

#include <cstdio>

#include "group/group_internal.hpp"
#include "user_internal.hpp"
#include "vexa/lock.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserGetSmbPasswd(const char* szName, char* szLM, int cbLM, char* szNT, int cbNT) {
    if (szName == nullptr || szLM == nullptr || szNT == nullptr || cbLM != CB_USER_SMB_HASH ||
        cbNT != CB_USER_SMB_HASH) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        const auto key = vexa::user::upper_key(szName);
        if (!key) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s", VEXA_SOURCE, __LINE__, szName);
            return -1;
        }
        vexa::group::OpLock lock(LK_PW, LOCK_SH);
        if (!lock.held()) return -1;
        int result = -1;
        if (PUSER_DB set = VEXAUserDBOpen()) {
            if (const auto line = vexa::user::get_text(set->pPWDSMB, *key)) {
                const auto fields = vexa::user::split(*line, ':');
                if (fields.size() != 7) {
                    VLIB_ERR(ERR_BAD_FORMAT);
                } else {
                    std::snprintf(szLM, static_cast<size_t>(cbLM), "%s", fields[2].c_str());
                    std::snprintf(szNT, static_cast<size_t>(cbNT), "%s", fields[3].c_str());
                    result = 0;
                }
            } else {
                VLIB_ERR(ERR_USER_NOT_FOUND);
            }
            VEXAUserDBClose(set);
        } else {
            VLIB_ERR(ERR_OPEN_FAILED);
        }
        if (!lock.release()) return -1;
        return result;
    });
}
