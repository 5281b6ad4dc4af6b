/*
 * Deletes a share by name. The name is upper-cased into the key, so letter case does not matter,
 * and the key length counts the terminating NUL, which matches the key form that Get uses.
 */
#include "share_internal.hpp"
#include "vexa_private.h"

extern "C" int VEXAShareDBDelete(PVEXASHAREDB pShareDb, const char* szName) {
    return vexa::guarded(-1, [&] {
        if (pShareDb == nullptr || pShareDb->pDb == nullptr || szName == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        const auto key = vexa::share::upper_key(szName);
        if (!key) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper [%s] failed.", VEXA_SOURCE, __LINE__, szName);
            return -1;
        }
        return VEXABDbDelete(pShareDb->pDb, key->c_str(), static_cast<int>(key->size() + 1)) == 0 ? 0 : -1;
    });
}
