/*
 * Reads the record at the store's cursor and unpacks it into *ppShare.
 */
#include "share_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

extern "C" int VEXAShareDBCursorGet(PVEXASHAREDB pShareDb, PVEXASHARE* ppShare) {
    return vexa::guarded(-1, [&] {
        if (pShareDb == nullptr || pShareDb->pDb == nullptr || ppShare == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        void* key = nullptr;
        int cbKey = 0;
        void* value = nullptr;
        int cbValue = 0;
        const int got = VEXABDbCursorGet(pShareDb->pDb, 1, &key, &cbKey, &value, &cbValue);
        // The raw key and value are freed on return, whichever way the call ends; only the
        // unpacked share reaches the caller.
        vexa::HeapPtr<void> key_owner(key);
        vexa::HeapPtr<void> value_owner(value);
        // A failed read keeps the store's code: ERR_DB_NO_MORE_RECORDS ends a walk.
        if (got != 0) return -1;
        return vexa::share::unpack(value, cbValue, ppShare) ? 0 : -1;
    });
}
