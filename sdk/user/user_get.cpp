/*
 * Looks up one account by name. The name is upper-cased into a store key, then VEXAUserDBGet runs
 * on the set that read_users supplies and fills *ppUser.
 */
#include "user_internal.hpp"
#include "useropr_internal.hpp"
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
        return vexa::useropr::read_users([&](PUSER_DB set) { return VEXAUserDBGet(set, key->c_str(), ppUser); });
    });
}
