#include <cstring>
#include <optional>
#include <string>

#include "share_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

extern "C" int VEXAShareDBSet(PVEXASHAREDB pShareDb, const char* szOldName, const VEXASHARE* pShare) {
    return vexa::guarded(-1, [&] {
        if (pShareDb == nullptr || pShareDb->pDb == nullptr || pShare == nullptr || pShare->szName == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        const auto key = vexa::share::upper_key(pShare->szName);
        if (!key) return -1;
        const int cbKey = static_cast<int>(key->size() + 1);
        // The new record is checked and packed before anything is removed, so
        // a refused record never costs the share it was to replace.
        vexa::HeapPtr<VEXASHARE> compact(VEXAShareAlloc(pShare));
        if (!compact) return -1;
        vexa::HeapPtr<void> value(vexa::share::pack_record(*compact));
        if (!value) return -1;
        std::optional<std::string> old_key;
        if (szOldName != nullptr) {
            old_key = vexa::share::upper_key(szOldName);
            if (!old_key) return -1;
        }
        // Without an old name, or renamed onto another name: that name must be free.
        if (!old_key || *old_key != *key) {
            if (VEXAShareDBCheckExists(pShareDb, key->c_str(), cbKey) == 1) {
                VLIB_ERR(ERR_SHARE_EXISTS);
                return -1;
            }
        }
        if (szOldName != nullptr) (void)VEXAShareDBDelete(pShareDb, szOldName);
        int cbValue = 0;
        std::memcpy(&cbValue, static_cast<const unsigned char*>(value.get()) + 40, sizeof cbValue);
        return VEXABDbSet(pShareDb->pDb, key->c_str(), cbKey, value.get(), cbValue) == 0 ? 0 : -1;
    });
}
