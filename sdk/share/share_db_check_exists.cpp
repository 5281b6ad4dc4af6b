/*
 * Gives 1 when the key is found in the share store and 0 otherwise, with share-not-found recorded
 * for bad arguments too. The key is used as given, not upper-cased.
 */
#include "vexa/share.h"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

extern "C" int VEXAShareDBCheckExists(PVEXASHAREDB pShareDb, const char* szKey, int cbKey) {
    if (pShareDb == nullptr || pShareDb->pDb == nullptr || szKey == nullptr || cbKey <= 0) {
        VLIB_ERR(ERR_SHARE_NOT_FOUND);
        return 0;
    }
    void* buffer = nullptr;
    int length = 0;
    const int got = VEXABDbGet(pShareDb->pDb, szKey, cbKey, &buffer, &length);
    vexa::HeapPtr<void> owner(buffer);
    if (got != 0) {
        VLIB_ERR(ERR_SHARE_NOT_FOUND);
        return 0;
    }
    return 1;
}
