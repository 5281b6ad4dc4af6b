/*
 * Fetches one share by name. The name is upper-cased into the key, with its NUL counted in the
 * length as Delete does, and the stored bytes are unpacked into *ppShare. Any failed lookup
 * records share not found; a failed upper-casing returns -1 with no code set here.
 */
#include "share_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

extern "C" int VEXAShareDBGet(PVEXASHAREDB pShareDb, const char* szName, PVEXASHARE* ppShare) {
    return vexa::guarded(-1, [&] {
        if (pShareDb == nullptr || pShareDb->pDb == nullptr || szName == nullptr || ppShare == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        const auto key = vexa::share::upper_key(szName);
        if (!key) return -1;
        void* buffer = nullptr;
        int length = 0;
        const int got = VEXABDbGet(pShareDb->pDb, key->c_str(), static_cast<int>(key->size() + 1), &buffer, &length);
        vexa::HeapPtr<void> owner(buffer);
        if (got != 0) {
            VLIB_ERR(ERR_SHARE_NOT_FOUND);
            return -1;
        }
        return vexa::share::unpack(buffer, length, ppShare) ? 0 : -1;
    });
}
