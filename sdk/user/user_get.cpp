#include <sys/file.h>

#include "group/group_internal.hpp"
#include "user_internal.hpp"
#include "vexa/lock.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserGet(const char* szName, PVEXAUSER* ppUser) {
    if (szName == nullptr || ppUser == nullptr) {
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
            result = VEXAUserDBGet(set, key->c_str(), ppUser);
            VEXAUserDBClose(set);
        } else {
            VLIB_ERR(ERR_OPEN_FAILED);
        }
        if (!lock.release()) return -1;
        return result;
    });
}
