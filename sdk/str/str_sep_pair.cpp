/*
 * Splits sz at its first '=' into a key and a value and pushes them in that order; returns 0 or
 * -1. VLIBStrTrimSpace trims both and also drops one pair of enclosing quotes, so " name = a=b "
 * gives "name" and "a=b".
 */
#include <cstring>

#include "vexa/support/raii.hpp"
#include "vexa/str.h"
#include "vexa_private.h"

extern "C" int VLIBStrSepPair(const char *sz, PVLIBSzList *ppList) {
    if (!sz || !ppList || !*ppList) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    vexa::HeapPtr<char> copy(strdup(sz));
    if (!copy) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    char* key = copy.get();
    char* equals = std::strchr(key, '=');
    if (equals) *equals = '\0';
    if (VLIBStrTrimSpace(key, nullptr) <= 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (VLIBSzListPush(ppList, key) < 0) return -1;
    // Without '=', the key has already been pushed when -1 is returned.
    if (!equals) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // Everything after the first "=" is the value, further "=" included.
    char* value = equals + 1;
    VLIBStrTrimSpace(value, nullptr);
    return VLIBSzListPush(ppList, value) < 0 ? -1 : 0;
}
